/*
 * Reads a saved bench result from its JSON bytes into a TSavedTiming. The schema version is
 * settled first, because it decides whether a workload is required; then come the baseline, the
 * workload, the context and the implementations. What a comparison cannot do without, such as
 * names and run times, ends in Malformed when it is missing or wrong. Since that throws, a partly
 * filled result is not returned. Descriptive fields are read leniently and stay empty or at their
 * defaults.
 */
#include "cli/SavedResult.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "export/Results.h"
#include "platform/Exception.h"

namespace {

// Does not return, so callers can go on after a failed check without an else branch.
[[noreturn]] void Malformed(const std::string& What)
{
    throw Exception("not a saved bench --runs --json result: " + What);
}

// Gives an empty string for a value that is no string; callers that must tell the two apart test
// isString first.
std::string Text(const QJsonValue& Value)
{
    return Value.toString().toStdString();
}

// Takes the warnings as they were saved instead of working them out again, since they describe the
// machine at the time of the run. Nothing here rejects the file: values of the wrong type are
// passed over or become 0.
TSavedContext ContextFromJson(const QJsonObject& Object)
{
    TSavedContext saved;
    TMachineContext& context = saved.Context;
    const auto text = [&](const char* Key, std::string& Field) {
        if (Object.value(Key).isString())
            Field = Text(Object.value(Key));
    };
    text("cpu_model", context.CpuModel);
    text("governor", context.Governor);
    text("kernel", context.Kernel);
    text("compiler", context.Compiler);
    text("build_type", context.BuildType);
    text("date_time", context.DateTime);
    context.LogicalCpus = Object.value("logical_cpus").toInt();
    if (Object.value("pinned_cpu").isDouble())
        context.PinnedCpu = Object.value("pinned_cpu").toInt();
    for (const QJsonValue& cpu : Object.value("allowed_cpus").toArray())
        if (cpu.isDouble())
            context.AllowedCpus.push_back(cpu.toInt());
    if (Object.value("load_average").isDouble())
        context.LoadAverage = Object.value("load_average").toDouble();
    for (const QJsonValue& warning : Object.value("warnings").toArray())
        if (warning.isString())
            saved.Warnings.push_back(Text(warning));
    // Holds only the keys that the file has, so a fact that was not saved can be told from an
    // empty one. Numbers become text: a logical_cpus of 16 is kept as "16".
    for (const char* key : {"cpu_model", "logical_cpus", "compiler", "build_type"}) {
        const QJsonValue value = Object.value(key);
        if (value.isString())
            saved.Facts[key] = Text(value);
        else if (!value.isUndefined())
            saved.Facts[key] = std::to_string(value.toInt());
    }
    return saved;
}

// Returns a version from 1 to kResultSchemaVersion, or raises through Malformed.
int SchemaVersionOf(const QJsonObject& Root)
{
    if (!Root.contains("schema_version"))
        return 1;  // written before results carried their version: the first layout
    const QJsonValue value = Root.value("schema_version");
    // JSON does not tell whole numbers from others, so the value is read as a double: 2.0 passes
    // as 2, while 2.5 differs from its floor and is refused.
    const double version = value.toDouble(-1);
    if (!value.isDouble() || version < 1 || version != std::floor(version))
        Malformed("\"schema_version\" is not a whole number from 1");
    // The upper limit is tested on the double, so the conversion to int at the end is in range.
    if (version > kResultSchemaVersion)
        Malformed("it is of schema version " + std::to_string(std::int64_t(version)) + "; this program reads up to " +
                  std::to_string(kResultSchemaVersion));
    return int(version);
}

// One bad entry rejects the whole file instead of being skipped, as a shortened list would change
// the figures worked out from it. Zero is accepted, and an empty list gives an empty vector. Name
// serves only the messages.
std::vector<double> RunTimes(const QJsonValue& List, const std::string& Name)
{
    if (!List.isArray())
        Malformed(Name + ": run times that are not a list");
    const QJsonArray array = List.toArray();
    std::vector<double> times;
    times.reserve(std::size_t(array.size()));
    for (const QJsonValue& time : array) {
        const double ms = time.toDouble(-1);
        if (!time.isDouble() || !std::isfinite(ms) || ms < 0)
            Malformed(Name + ": a run time that is not a number of milliseconds");
        times.push_back(ms);
    }
    return times;
}

}  // namespace

TSavedTiming ReadSavedTiming(std::string_view Bytes)
{
    QJsonParseError error;
    // The byte array refers to Bytes without copying them, so they must stay valid during the
    // parse.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(Bytes.data(), qsizetype(Bytes.size())), &error);
    if (document.isNull())
        Malformed("no JSON (" + error.errorString().toStdString() + " at byte " + std::to_string(error.offset) + ")");
    if (!document.isObject())
        Malformed("the JSON is not an object");
    const QJsonObject root = document.object();
    TSavedTiming saved;
    saved.SchemaVersion = SchemaVersionOf(root);
    // Versions 1 to 3 keep the runs and the baseline under the same keys; versions 2 and 3 add
    // figures that compare works out again from the runs, and 3 what was timed. A later layout
    // is read here by its own rules.
    if (root.value("baseline").isString())
        saved.Baseline = Text(root.value("baseline"));
    // Version 3 says what was timed; before it, every result timed the benchmark set.
    if (saved.SchemaVersion >= 3) {
        // A missing workload becomes an empty object here, so the test of its kind catches that
        // case too.
        const QJsonObject workload = root.value("workload").toObject();
        if (!workload.value("kind").isString())
            Malformed("no \"workload\" with its kind");
        saved.Workload = Text(workload.value("kind"));
        // The bitmaps are added so that two results of the same kind on different bitmaps do not
        // look alike: kind "K" with bitmaps "a" and "b" becomes "K: a, b". The benchmark set keeps
        // its bare name.
        if (saved.Workload != "benchmark set") {
            std::string bitmaps;
            for (const QJsonValue& bitmap : workload.value("bitmaps").toArray())
                bitmaps += (bitmaps.empty() ? "" : ", ") + Text(bitmap.toObject().value("bitmap"));
            saved.Workload += ": " + bitmaps;
        }
    }
    if (!root.value("implementations").isArray())
        Malformed("no \"implementations\" list");
    // A missing or empty context leaves saved.Context untouched instead of filling it with blanks.
    if (root.value("context").isObject() && !root.value("context").toObject().isEmpty())
        saved.Context = ContextFromJson(root.value("context").toObject());
    // The implementations keep the order of the file, and repeated names are not looked for.
    for (const QJsonValue& value : root.value("implementations").toArray()) {
        const QJsonObject entry = value.toObject();
        TSavedImplementation implementation;
        if (!entry.value("name").isString() || entry.value("name").toString().isEmpty())
            Malformed("an implementation without a name");
        implementation.Name = Text(entry.value("name"));
        const QString tag = entry.value("tag").toString();
        // A hexadecimal digit as saved; anything else, a control character among it, is shown as '?'.
        const bool printable = tag.size() == 1 && tag.at(0).unicode() > 0x20 && tag.at(0).unicode() < 0x7F;
        implementation.Tag = printable ? char(tag.at(0).unicode()) : '?';
        // Empty when the entry carries no error. An entry with an error still needs one of the run
        // time keys below, though its list may be empty.
        implementation.Error = Text(entry.value("error"));
        // A negative count is raised to 0, and a missing one leaves the default.
        if (entry.value("threads").isDouble())
            implementation.Threads = std::max(0, entry.value("threads").toInt());
        // Each process's runs apart; a file may hold one list of all runs ("runs_ms") instead.
        if (entry.contains("process_runs_ms")) {
            if (!entry.value("process_runs_ms").isArray())
                Malformed(implementation.Name + ": \"process_runs_ms\" is not a list");
            for (const QJsonValue& process : entry.value("process_runs_ms").toArray())
                implementation.ProcessMs.push_back(RunTimes(process, implementation.Name));
        } else if (entry.contains("runs_ms")) {
            implementation.ProcessMs.push_back(RunTimes(entry.value("runs_ms"), implementation.Name));
        } else {
            Malformed(implementation.Name + ": no run times (\"runs_ms\")");
        }
        saved.Implementations.push_back(std::move(implementation));
    }
    return saved;
}
