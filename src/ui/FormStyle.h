#pragma once

// What both windows share of their look: colours from the platform palette, the design font
// fitted to the machine's fonts, and the error box that every failing handler ends in.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <string>

#include "platform/Colors.h"

class QAbstractButton;
class QKeySequence;
class QMessageBox;
class QWidget;

QColor ToQColor(TColor Color);

// Whether Widget's caption (label, radio button, check box, push button or group title) fits
// its box when drawn in Font.
bool CaptionFits(const QWidget* Widget, const QFont& Font);

// The design font "MS Sans Serif" at 11 pixels, or where the face standing in for it is wider,
// its condensed face or a smaller size: the largest at which every caption of Captioned fits.
QFont FitDesignFont(const QList<QWidget*>& Captioned);

// The message with a full stop added when its last character comes after '.' in code order
// (letters and digits do), as the error box shows it.
QString ErrorBoxText(const std::string& Message);
// A tip that shows Text as it is: Qt takes a tip that looks like markup for markup, and a
// candidate's description, a file name or a message can look like it.
QString PlainToolTip(const QString& Text);
// Gives a tool button (which takes no focus) a key of its own, and names the key in its hint:
// "Show Image Form (Ctrl+I)".
void SetShortcut(QAbstractButton* Button, const QKeySequence& Keys, const QString& Hint);

// Shows the focus mark on Window's focused control from the start: styles draw it only once
// the keyboard has moved the focus, which at start it has not, and a user who reaches for the
// keyboard would not know where the first key goes.
void ShowFocusMark(QWidget* Window);

// The width Box needs so that a window manager's title bar shows its whole caption beside the
// window icon and the title bar's buttons (a box sized for its text alone is narrower than its
// caption "scaledown-benchmark", which the title bar then cuts).
int CaptionWidth(const QMessageBox& Box);
// Makes Box at least CaptionWidth wide; call before it is shown.
void FitCaption(QMessageBox& Box);
// A modal error box with the application's name as caption.
void ShowErrorBox(QWidget* Parent, const std::string& Message);
// A modal information box with the application's name as caption; Message is shown as given.
void ShowInformationBox(QWidget* Parent, const std::string& Message);
