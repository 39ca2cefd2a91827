#pragma once

// JSON for scripts, through Qt's JSON classes so that numbers are JSON numbers written the same
// in every locale, and the machine context as it goes into every JSON result.

#include <QByteArray>
#include <QJsonObject>
#include <string>

#include "MachineContext.h"

// The context as a JSON object, with its warnings.
QJsonObject ContextToJson(const TMachineContext& Context);
// Back from such an object; fields that are missing keep their defaults.
TMachineContext ContextFromJson(const QJsonObject& Object);

// Object as indented JSON on stdout. Raises Exception when stdout cannot take it (a full disk,
// a closed pipe), so that a script never reads a cut result as a whole one.
void WriteJson(const QJsonObject& Object);

// A std::string as a QString and back, UTF-8.
QString ToQString(const std::string& Text);
std::string ToStdString(const QString& Text);
