#pragma once

// The machine context as it goes into every JSON result and comes back from a saved one, through
// Qt's JSON classes as all of the CLI's JSON is (TextOutput.h prints it).

#include <QByteArray>
#include <QJsonObject>
#include <string>

#include "context/MachineContext.h"

// The context as a JSON object, with its warnings.
QJsonObject ContextToJson(const TMachineContext& Context);
// Back from such an object; fields that are missing keep their defaults.
TMachineContext ContextFromJson(const QJsonObject& Object);

// A std::string as a QString and back, UTF-8.
QString ToQString(const std::string& Text);
std::string ToStdString(const QString& Text);
