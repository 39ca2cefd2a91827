#include <QFile>
#include <QJsonArray>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/JsonOutput.h"
#include "cli/TextOutput.h"
#include "cli/TimingOutput.h"
#include "context/MachineContext.h"
#include "platform/Exception.h"
#include "statistics/Verdicts.h"

namespace {

TSavedTiming ReadSavedResult(const std::string& Path)
{
    QFile file(ToQString(Path));
    if (!file.open(QIODevice::ReadOnly))
        throw TUsageError{Path + ": cannot read: " + ToStdString(file.errorString()), kCompareUsage};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TUsageError{Path + ": cannot read: " + ToStdString(file.errorString()), kCompareUsage};
    TSavedTiming saved;
    try {
        saved = ReadTimingJson(bytes);
    } catch (const Exception& error) {
        throw TUsageError{Path + ": " + error.Message(), kCompareUsage};
    }
    if (saved.Implementations.empty())
        throw TUsageError{Path + ": not a saved bench --runs --json result: its \"implementations\" list is empty",
                          kCompareUsage};
    return saved;
}

// The runs of one process each, leaving out processes without any.
std::vector<std::vector<double>> RunGroups(const TSavedImplementation& Implementation)
{
    std::vector<std::vector<double>> groups;
    for (const auto& process : Implementation.ProcessMs)
        if (!process.empty())
            groups.push_back(process);
    return groups;
}

const TSavedImplementation* Find(const TSavedTiming& Saved, const std::string& Name)
{
    for (const auto& implementation : Saved.Implementations)
        if (implementation.Name == Name)
            return &implementation;
    return nullptr;
}

std::string SignedFixed(double Value, int Digits)
{
    return (Value >= 0 ? "+" : "") + FormatFixed(Value, Digits);
}

std::string FormatPValue(double P)
{
    return P < 0.0001 ? "<0.0001" : FormatFixed(P, 4);
}

struct TComparedImplementation {
    std::string Name;
    statistics::TChange Change;
};

std::string DescribeSide(const std::string& Path, const TSavedTiming& Saved)
{
    if (Saved.Context.isEmpty())
        return Path + " (no context saved)";
    return Path + ": " + DescribeContext(ContextFromJson(Saved.Context));
}

// What likely skews the comparison: each side's own warnings as they were saved with it, and
// what the two were measured with that differs (another processor, compiler or kind of build
// moves the times by more than most changes to the code).
std::vector<std::string> CompareWarnings(const TSavedTiming& Old, const TSavedTiming& New)
{
    std::vector<std::string> warnings;
    const auto savedWarnings = [&](const char* Side, const TSavedTiming& Saved) {
        for (const QJsonValue& warning : Saved.Context.value("warnings").toArray())
            if (warning.isString())
                warnings.push_back(std::string(Side) + ": " + ToStdString(warning.toString()));
    };
    savedWarnings("old", Old);
    savedWarnings("new", New);
    if (Old.Context.isEmpty() || New.Context.isEmpty())
        return warnings;
    for (const auto& [key, what] : {std::pair{"cpu_model", "processor"}, std::pair{"logical_cpus", "logical CPUs"},
                                    std::pair{"compiler", "compiler"}, std::pair{"build_type", "build type"}}) {
        const QJsonValue oldValue = Old.Context.value(key), newValue = New.Context.value(key);
        if (oldValue.isUndefined() || newValue.isUndefined() || oldValue == newValue)
            continue;
        const auto text = [](const QJsonValue& Value) {
            return Value.isString() ? ToStdString(Value.toString()) : std::to_string(Value.toInt());
        };
        warnings.push_back("another " + std::string(what) + " (old " + text(oldValue) + ", new " + text(newValue) +
                           "): the change may come from it rather than from the code");
    }
    return warnings;
}

}  // namespace

int RunCompare(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, {"--json"}, {}, kCompareUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Compares two results saved with bench --runs N --json (OLD first), for each\n"
            "implementation present in both: the old and new median time, the change in per cent\n"
            "with its 95 %% interval from a bootstrap of the ratio of the medians (10000\n"
            "resamples; processes, then their runs, when the files keep processes apart), and\n"
            "the two-sided p-value of the Mann-Whitney U test (exact without ties up to 100 runs\n"
            "each, else the normal approximation with the tie correction). When both files hold\n"
            "two or more processes, also the change of the processes' medians (their geometric\n"
            "means) with Welch's 95 %% t interval on their logarithms: the processes are the\n"
            "independent repeats, and with three of them a side that interval is the honest one.\n"
            "The mark is \"faster\" or \"slower\" when the intervals leave out 0 %% on the same\n"
            "side and p is below 0.05, else \"no clear difference\".\n"
            "Above the table: each file's machine context, then as warnings what either file warned\n"
            "of when it was measured and what differs between the two (processor, logical CPUs,\n"
            "compiler, build type).\n"
            "  --json  print the comparison as JSON\n"
            "Exit status 2 when a file cannot be read or is not such a result.\n",
            kCompareUsage);
        return kExitSuccess;
    }
    if (parsed.Positional.size() != 2)
        throw TUsageError{"give two saved results, OLD.json and NEW.json", kCompareUsage};
    const std::string& oldPath = parsed.Positional[0];
    const std::string& newPath = parsed.Positional[1];
    const TSavedTiming oldSaved = ReadSavedResult(oldPath);
    const TSavedTiming newSaved = ReadSavedResult(newPath);

    std::vector<TComparedImplementation> compared;
    std::vector<std::string> onlyOld, onlyNew, withoutRuns, failed;
    for (const auto& oldImplementation : oldSaved.Implementations) {
        const TSavedImplementation* newImplementation = Find(newSaved, oldImplementation.Name);
        if (!newImplementation) {
            onlyOld.push_back(oldImplementation.Name);
            continue;
        }
        // A run that failed leaves its rounds short; a verdict on what is left would mislead.
        if (!oldImplementation.Error.empty() || !newImplementation->Error.empty()) {
            failed.push_back(oldImplementation.Name + " (" +
                             (oldImplementation.Error.empty() ? newPath + ": " + newImplementation->Error
                                                              : oldPath + ": " + oldImplementation.Error) +
                             ")");
            continue;
        }
        const auto oldGroups = RunGroups(oldImplementation);
        const auto newGroups = RunGroups(*newImplementation);
        if (oldGroups.empty() || newGroups.empty()) {
            withoutRuns.push_back(oldImplementation.Name);
            continue;
        }
        try {
            compared.push_back({oldImplementation.Name, statistics::CompareMeasurements(oldGroups, newGroups)});
        } catch (const std::invalid_argument&) {
            withoutRuns.push_back(oldImplementation.Name);  // an old median of 0: no ratio to form
        }
    }
    for (const auto& newImplementation : newSaved.Implementations)
        if (!Find(oldSaved, newImplementation.Name))
            onlyNew.push_back(newImplementation.Name);

    const std::vector<std::string> warnings = CompareWarnings(oldSaved, newSaved);
    if (parsed.Has("--json")) {
        QJsonObject root;
        const auto side = [](const std::string& Path, const TSavedTiming& Saved) {
            QJsonObject object;
            object["file"] = ToQString(Path);
            object["context"] = Saved.Context;
            return object;
        };
        root["old"] = side(oldPath, oldSaved);
        root["new"] = side(newPath, newSaved);
        QJsonArray implementations;
        for (const auto& implementation : compared) {
            const auto& change = implementation.Change;
            QJsonObject entry;
            entry["name"] = ToQString(implementation.Name);
            entry["old_median_ms"] = change.OldMedian;
            entry["new_median_ms"] = change.NewMedian;
            entry["change_percent"] = change.ChangePercent();
            entry["change_low_percent"] = change.ChangePercentInterval().Low;
            entry["change_high_percent"] = change.ChangePercentInterval().High;
            entry["p_value"] = change.Test.PValue;
            entry["p_exact"] = change.Test.Exact;
            if (change.ProcessRatio) {
                entry["process_change_percent"] = (change.ProcessRatio->Value - 1.0) * 100.0;
                entry["process_change_low_percent"] = (change.ProcessRatio->Interval.Low - 1.0) * 100.0;
                entry["process_change_high_percent"] = (change.ProcessRatio->Interval.High - 1.0) * 100.0;
            }
            entry["verdict"] = statistics::VerdictText(change.Verdict);
            implementations.append(entry);
        }
        root["implementations"] = implementations;
        const auto names = [](const std::vector<std::string>& List) {
            QJsonArray array;
            for (const auto& name : List) array.append(ToQString(name));
            return array;
        };
        root["only_in_old"] = names(onlyOld);
        root["only_in_new"] = names(onlyNew);
        root["without_runs"] = names(withoutRuns);
        root["failed"] = names(failed);
        root["warnings"] = names(warnings);
        PrintJson(root);
        return kExitSuccess;
    }

    std::printf("old: %s\nnew: %s\n", DescribeSide(oldPath, oldSaved).c_str(), DescribeSide(newPath, newSaved).c_str());
    for (const auto& warning : warnings) std::printf("warning: %s\n", warning.c_str());
    std::printf("\n");
    int nameWidth = 18;  // as wide as the longest name, a candidate's included
    for (const auto& implementation : compared) nameWidth = std::max(nameWidth, int(implementation.Name.size()));
    const auto range = [](double Low, double High) {
        return "[" + SignedFixed(Low, 1) + ", " + SignedFixed(High, 1) + "]";
    };
    std::printf("%-*s %14s %14s %9s  %-18s %8s  %-18s  %s\n", nameWidth, "name", "old median ms", "new median ms",
                "change %", "95 % interval", "p", "processes 95 %", "verdict");
    for (const auto& implementation : compared) {
        const auto& change = implementation.Change;
        const auto interval = change.ChangePercentInterval();
        const std::string processes = change.ProcessRatio ? range((change.ProcessRatio->Interval.Low - 1.0) * 100.0,
                                                                  (change.ProcessRatio->Interval.High - 1.0) * 100.0)
                                                          : std::string("-");
        std::printf("%-*s %14s %14s %9s  %-18s %8s  %-18s  %s\n", nameWidth, implementation.Name.c_str(),
                    FormatFixed(change.OldMedian, 3).c_str(), FormatFixed(change.NewMedian, 3).c_str(),
                    SignedFixed(change.ChangePercent(), 1).c_str(), range(interval.Low, interval.High).c_str(),
                    FormatPValue(change.Test.PValue).c_str(), processes.c_str(),
                    statistics::VerdictText(change.Verdict));
    }
    const auto list = [](const char* What, const std::vector<std::string>& Names) {
        if (Names.empty())
            return;
        std::string joined;
        for (const auto& name : Names) joined += (joined.empty() ? "" : ", ") + name;
        std::printf("%s: %s\n", What, joined.c_str());
    };
    list(("only in " + oldPath).c_str(), onlyOld);
    list(("only in " + newPath).c_str(), onlyNew);
    list("no runs to compare", withoutRuns);
    list("not compared, a run failed", failed);
    return kExitSuccess;
}
