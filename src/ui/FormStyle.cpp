#include "ui/FormStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStyle>
#include <algorithm>
#include <memory>

namespace {

constexpr const char* kFontFamily = "MS Sans Serif";
constexpr int kDesignPixelSize = 11;
constexpr int kSmallestPixelSize = 7;
// Room a push button or group title needs around its caption so the text does not touch the bevel.
constexpr int kButtonTextMargin = 8;
// Beside a box's caption a title bar holds the window icon and up to three buttons, each about
// a title bar high, with gaps and a margin at both ends.
constexpr int kTitleBarRoom = 120;
// How much larger than the box's own font a title bar's font may be.
constexpr double kTitleFontScale = 1.25;

int IndicatorRoom(const QAbstractButton* Button, QStyle::PixelMetric Indicator, QStyle::PixelMetric Spacing)
{
    const QStyle* style = Button->style();
    return style->pixelMetric(Indicator, nullptr, Button) + style->pixelMetric(Spacing, nullptr, Button);
}

}  // namespace

QColor ToQColor(TColor Color)
{
    return QColor(RedOf(Color), GreenOf(Color), BlueOf(Color));
}

bool CaptionFits(const QWidget* Widget, const QFont& Font)
{
    const QFontMetrics metrics(Font);
    if (const auto* label = qobject_cast<const QLabel*>(Widget))
        return metrics.horizontalAdvance(label->text()) <= label->width() && metrics.height() <= label->height();
    if (const auto* radio = qobject_cast<const QRadioButton*>(Widget))
        return IndicatorRoom(radio, QStyle::PM_ExclusiveIndicatorWidth, QStyle::PM_RadioButtonLabelSpacing) +
                   metrics.horizontalAdvance(radio->text()) <=
               radio->width();
    if (const auto* check = qobject_cast<const QCheckBox*>(Widget))
        return IndicatorRoom(check, QStyle::PM_IndicatorWidth, QStyle::PM_CheckBoxLabelSpacing) +
                   metrics.horizontalAdvance(check->text()) <=
               check->width();
    if (const auto* button = qobject_cast<const QPushButton*>(Widget)) {
        int needed = metrics.horizontalAdvance(QString(button->text()).remove('&')) + 2 * kButtonTextMargin;
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
        return needed <= button->width() && metrics.height() + 4 <= button->height();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(Widget))
        return metrics.horizontalAdvance(group->title()) + 2 * kButtonTextMargin <= group->width();
    return true;
}

QFont FitDesignFont(const QList<QWidget*>& Captioned)
{
    const auto allFit = [&](const QFont& Candidate) {
        return std::all_of(Captioned.begin(), Captioned.end(),
                           [&](const QWidget* Widget) { return CaptionFits(Widget, Candidate); });
    };
    for (int pixelSize = kDesignPixelSize; pixelSize >= kSmallestPixelSize; --pixelSize) {
        for (const int stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed)}) {
            QFont candidate(kFontFamily);
            candidate.setStyleHint(QFont::SansSerif);
            candidate.setPixelSize(pixelSize);
            candidate.setStretch(stretch);
            if (allFit(candidate))
                return candidate;
        }
    }
    // Nothing fits even at the smallest size: keep the design size rather than an unreadable one.
    QFont fallback(kFontFamily);
    fallback.setStyleHint(QFont::SansSerif);
    fallback.setPixelSize(kDesignPixelSize);
    return fallback;
}

QString ErrorBoxText(const std::string& Message)
{
    QString text = QString::fromStdString(Message);
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
        text += '.';
    return text;
}

QString PlainToolTip(const QString& Text)
{
    if (!Qt::mightBeRichText(Text))
        return Text;
    return "<p style=\"white-space:pre\">" + Text.toHtmlEscaped() + "</p>";
}

void SetShortcut(QAbstractButton* Button, const QKeySequence& Keys, const QString& Hint)
{
    Button->setShortcut(Keys);
    Button->setToolTip(QString("%1 (%2)").arg(Hint, Keys.toString(QKeySequence::NativeText)));
}

void ShowFocusMark(QWidget* Window)
{
    // Qt sets the mark's flag on a focus change by Tab and clears it when the window gives the
    // focus back on activation, so it is set once that first focus has arrived.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(qApp, &QApplication::focusChanged, Window, [Window, connection](QWidget*, QWidget* Now) {
            if (!Now || Now->window() != Window)
                return;
            QObject::disconnect(*connection);
            Window->setAttribute(Qt::WA_KeyboardFocusChange);
            Now->update();
        });
}

int CaptionWidth(const QMessageBox& Box)
{
    // Title bars draw the caption in a bold face, often larger than the window's own font.
    QFont titleFont = Box.font();
    titleFont.setBold(true);
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * kTitleFontScale);
    else
        titleFont.setPixelSize(int(titleFont.pixelSize() * kTitleFontScale + 0.5));
    return QFontMetrics(titleFont).horizontalAdvance(Box.windowTitle()) + kTitleBarRoom;
}

void FitCaption(QMessageBox& Box)
{
    // The box fixes its own size from its layout's minimum when it is shown, so the room goes
    // into the layout: a row of its own that is only as wide as the caption needs.
    auto* grid = qobject_cast<QGridLayout*>(Box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(CaptionWidth(Box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                  1, grid->columnCount());
}

namespace {
void ShowBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text)
{
    QMessageBox box(Icon, QCoreApplication::applicationName(), Text, QMessageBox::Ok, Parent);
    // A candidate's message or a file's name may look like markup; it is text to the user.
    box.setTextFormat(Qt::PlainText);
    FitCaption(box);
    box.exec();
}
}  // namespace

void ShowErrorBox(QWidget* Parent, const std::string& Message)
{
    ShowBox(Parent, QMessageBox::Critical, ErrorBoxText(Message));
}

void ShowInformationBox(QWidget* Parent, const std::string& Message)
{
    ShowBox(Parent, QMessageBox::Information, QString::fromStdString(Message));
}
