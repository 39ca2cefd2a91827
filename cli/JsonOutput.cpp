/*
 * Converts the machine context to a JSON object and back, and strings between std::string and
 * QString. Both directions spell out the same keys, so a key renamed in one must be renamed in the
 * other. The warnings are worked out from the context on writing and are not read back.
 */
#include "cli/JsonOutput.h"

#include <QJsonArray>

QString ToQString(const std::string& Text)
{
    // The length is passed along, so a zero byte inside Text does not cut the string short.
    return QString::fromUtf8(Text.data(), qsizetype(Text.size()));
}

std::string ToStdString(const QString& Text)
{
    return Text.toStdString();
}

QJsonObject ContextToJson(const TMachineContext& Context)
{
    QJsonObject object;
    object["cpu_model"] = ToQString(Context.CpuModel);
    object["logical_cpus"] = Context.LogicalCpus;
    // An absent value is written as null, so the key is there either way; the isDouble test on
    // reading then leaves the field unset.
    object["pinned_cpu"] = Context.PinnedCpu ? QJsonValue(*Context.PinnedCpu) : QJsonValue(QJsonValue::Null);
    object["governor"] = ToQString(Context.Governor);
    object["kernel"] = ToQString(Context.Kernel);
    object["compiler"] = ToQString(Context.Compiler);
    object["build_type"] = ToQString(Context.BuildType);
    object["load_average"] = Context.LoadAverage ? QJsonValue(*Context.LoadAverage) : QJsonValue(QJsonValue::Null);
    object["date_time"] = ToQString(Context.DateTime);
    QJsonArray warnings;
    for (const auto& warning : ContextWarnings(Context)) warnings.append(ToQString(warning));
    object["warnings"] = warnings;
    return object;
}

TMachineContext ContextFromJson(const QJsonObject& Object)
{
    TMachineContext context;
    // A key that is missing or holds no string leaves the field as it was.
    const auto text = [&](const char* Key, std::string& Field) {
        if (Object.value(Key).isString())
            Field = ToStdString(Object.value(Key).toString());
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
    if (Object.value("load_average").isDouble())
        context.LoadAverage = Object.value("load_average").toDouble();
    return context;
}
