#include "ui/ImageUnit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "candidates/CandidateHost.h"
#include "commands/Commands.h"
#include "imageio/ImageIO.h"
#include "platform/Colors.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "scaledown/Registry.h"
#include "ui/CommandGuard.h"
#include "ui/FormStyle.h"
#include "ui/ScreenFit.h"
#include "validation/PictureDifference.h"

namespace {

constexpr const char* kCaption = "ImageForm";
constexpr int kLeft = 51;
constexpr int kTop = 89;

// What the window holds beside a loaded picture, in copies of its size at 32 bits: the shown
// source, a result at factor 1, the result's copy and shown image, and for the difference view
// two more at a time (the reference's result and the difference picture, then the difference
// picture and the image shown of it).
constexpr double kFurtherPictureCopies = 6;

constexpr int kPreviewSize = 160;
// A preview only reads pictures that could also be loaded; anything bigger is left alone.
constexpr std::int64_t kMaxPreviewPixels = 250'000'000;
// Decoding for a preview runs in the dialog, on the window's thread: beyond this many pixels (a
// tenth of a second or so) the preview gives the size alone, so that the dialog keeps answering.
constexpr std::int64_t kMaxPreviewDecodePixels = 16'000'000;

// The open-folder glyph: normal on the left half, disabled on the right, 16 x 16 each.
QIcon OpenFolderIcon()
{
    const QPixmap strip(":/ImageUnit/icons/ImageFormOpenFolder.png");
    QIcon icon;
    icon.addPixmap(strip.copy(0, 0, 16, 16), QIcon::Normal);
    icon.addPixmap(strip.copy(16, 0, 16, 16), QIcon::Disabled);
    return icon;
}

// Runs Handler; whatever it raises goes to Report, so that no error leaves a slot.
template <typename Handler, typename Reporter>
bool RunGuarded(Handler&& Run, Reporter&& Report)
{
    try {
        Run();
        return true;
    } catch (const std::exception& error) {
        Report(std::string(error.what()));
    } catch (...) {
        Report(std::string("Unknown error"));
    }
    return false;
}

// Keeps the open dialog's name completion out of the way: its list opens above the name box
// instead of over "Files of type" below it, and a click outside the list, which closes it, also
// reaches what it was aimed at (the completer eats the press, the window system hands neither it
// nor the release on), so that Cancel cancels at the first click.
class TCompletionListKeeper : public QObject {
public:
    TCompletionListKeeper(QWidget* Popup, QLineEdit* NameEdit, QWidget* Below, QObject* Parent)
        : QObject(Parent), popup_(Popup), nameEdit_(NameEdit), below_(Below)
    {
        // The click is handed on here; Qt's own hand-on, where a platform has one, would make it two.
        Popup->setAttribute(Qt::WA_NoMouseReplay);
        Popup->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched != popup_)
            return false;
        switch (Event->type()) {
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
                PlaceAboveNameBox();
                return false;
            case QEvent::MouseButtonPress:
                return HandOnClick(*static_cast<QMouseEvent*>(Event));
            default:
                return false;
        }
    }

private:
    void PlaceAboveNameBox()
    {
        if (!popup_ || !nameEdit_ || !below_ || placing_)
            return;
        const QRect list = popup_->geometry();
        const QRect covered(below_->mapToGlobal(QPoint(0, 0)), below_->size());
        if (!list.intersects(covered))
            return;
        const QPoint nameTop = nameEdit_->mapToGlobal(QPoint(0, 0));
        placing_ = true;
        popup_->move(list.left(), std::max(0, nameTop.y() - list.height()));
        placing_ = false;
    }

    bool HandOnClick(const QMouseEvent& Press)
    {
        const QPoint global = Press.globalPosition().toPoint();
        if (popup_->rect().contains(popup_->mapFromGlobal(global)))
            return false;
        popup_->hide();
        QWidget* target = QApplication::widgetAt(global);
        if (!target || target->window() != nameEdit_->window() || Press.button() != Qt::LeftButton)
            return true;
        // The list held the pointer, so neither this press nor its release reach the dialog. A
        // button (Cancel, Open) is clicked once the list is gone; another control gets the click
        // as the window system would have handed it over.
        if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            return true;
        }
        QWindow* window = target->window()->windowHandle();
        if (!window)
            return true;
        const QPointF local = window->mapFromGlobal(global);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Press.buttons() : Qt::NoButton;
            QCoreApplication::postEvent(window, new QMouseEvent(type, local, local, QPointF(global), Press.button(),
                                                                buttons, Press.modifiers()));
        }
        return true;
    }

    QPointer<QWidget> popup_;
    QPointer<QLineEdit> nameEdit_;
    QPointer<QWidget> below_;
    bool placing_ = false;
};

}  // namespace

// Outside any namespace, as the macro needs: pulls the window's glyph into a program that links
// this library statically, where the linker would otherwise drop the unreferenced resource.
static void InitImageUnitResources()
{
    Q_INIT_RESOURCE(ImageUnit);
}

TImageForm::TImageForm(QWidget* Parent) : QWidget(Parent, Qt::Window)
{
    InitImageUnitResources();
    setObjectName("ImageForm");
    setWindowTitle(kCaption);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(clBtnFace));
    palette.setColor(QPalette::Button, ToQColor(clBtnFace));
    setPalette(palette);

    CreateControls();
    CreateOpenPictureDialog();
    ChooseFont();
    // One column, the eleven spread evenly over the frame below the caption, as the style draws
    // it in the font chosen; the window is sized for the list's growth below.
    RadioGroup1->LayOutItems(RadioGroup1->DesignContentsRect().adjusted(4, 0, -4, 0));
    SetTabOrder();
    ShowFocusMark(this);
    ConnectControls();

    ChoosePictureFile = [this] { return RunOpenPictureDialog(); };
    ShowError = [this](const std::string& Message) { ShowErrorBox(this, Message); };

    Content->setMinimumSize(kClientWidth, kClientHeight + ListGrowth());
    resize(kClientWidth, kClientHeight + ListGrowth());
    move(kLeft, kTop);
    new TScreenFit(this, size(), TScreenFit::TPlacement::At, QPoint(kLeft, kTop));
    FormCreate();
}

TImageForm::~TImageForm() = default;

void TImageForm::CreateControls()
{
    // The layout's controls on a widget of their own, in a scroll area that shows bars only when
    // the window is smaller than the layout.
    Content = new QWidget;
    Content->setObjectName("ImageFormContent");
    LayoutScrollArea = MakeLayoutScrollArea(this, Content, QSize(kClientWidth, kClientHeight));
    const auto place = [](QWidget* Widget, const char* Name, int Left, int Top, int Width, int Height) {
        Widget->setObjectName(Name);
        Widget->setGeometry(Left, Top, Width, Height);
    };

    Panel1 = new QFrame(Content);
    place(Panel1, "Panel1", 0, 0, 1049, 41);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setFocusPolicy(Qt::NoFocus);

    SpeedButton1 = new QToolButton(Panel1);
    place(SpeedButton1, "SpeedButton1", 16, 8, 23, 22);
    SpeedButton1->setIcon(OpenFolderIcon());
    SpeedButton1->setIconSize(QSize(16, 16));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);  // speed buttons never take the focus
    SetShortcut(SpeedButton1, QKeySequence(Qt::CTRL | Qt::Key_O), "Open a picture");

    Image1 = new TImage(Content);
    place(Image1, "Image1", 8, 56, 513, 369);
    Image2 = new TImage(Content);
    place(Image2, "Image2", 528, 56, 513, 369);

    // In Panel1's free space right of SpeedButton1, so that no control of the layout moves.
    FitViewButton = new QToolButton(Panel1);
    place(FitViewButton, "FitViewButton", 48, 8, 41, 22);
    FitViewButton->setText("Fit");
    FitViewButton->setCheckable(true);
    FitViewButton->setAutoRaise(true);
    FitViewButton->setFocusPolicy(Qt::NoFocus);
    FitViewButton->setToolTip(
        "Fit both pictures to their panels (F); back to one screen pixel per pixel with 1; zoom with the mouse "
        "wheel or + and -; drag or use the scroll bars to move");
    ViewLabel = new QLabel(Panel1);
    place(ViewLabel, "ViewLabel", 96, 12, 700, 16);
    ViewLabel->setFocusPolicy(Qt::NoFocus);

    TrackBar1 = new QSlider(Qt::Horizontal, Content);
    place(TrackBar1, "TrackBar1", 248, 432, 529, 45);
    TrackBar1->setRange(10, 100);
    TrackBar1->setValue(10);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickInterval(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setEnabled(false);

    // Created after the track bar, whose rectangle it lies in, so that it is drawn on top.
    Label1 = new QLabel("Scale", Content);
    place(Label1, "Label1", 472, 440, 27, 13);
    Label1->setFocusPolicy(Qt::NoFocus);

    const auto edit = [&](QLineEdit*& Edit, const char* Name, int Top) {
        Edit = new QLineEdit(Name, Content);  // the designer's text until the first scale-down
        place(Edit, Name, 72, Top, 121, 21);
    };
    edit(Edit1, "Edit1", 464);
    edit(Edit2, "Edit2", 504);
    edit(Edit3, "Edit3", 544);
    edit(Edit4, "Edit4", 584);

    // Its items are placed once the font is chosen (see the constructor).
    RadioGroup1 = new TFunctionList("RadioGroup1", QRect(256, 480, 185, 185), Content);
    RadioGroup1->setObjectName("RadioGroup1");
    RadioGroup1Items = RadioGroup1->Items();
    RadioGroup1->setEnabled(false);

    ScaleEdit = new QLineEdit(Content);
    place(ScaleEdit, "ScaleEdit", 456, 488, 121, 21);

    ScaleDownButton = new QPushButton("Scale Down", Content);
    place(ScaleDownButton, "ScaleDownButton", 472, 520, 81, 49);
    ScaleDownButton->setEnabled(false);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "&Close", Content);
    place(BitBtn1, "BitBtn1", 912, 616, 75, 25);

    // In the free space right of ScaleEdit, so that no control of the layout moves.
    DifferenceCheckBox = new QCheckBox("Show difference", Content);
    place(DifferenceCheckBox, "DifferenceCheckBox", 600, 490, 150, 17);
    DifferenceCheckBox->setToolTip(
        "Show where the result differs from ScaleDownJVXPas1 on the same picture and factor");
    DifferenceLabel = new QLabel(Content);
    place(DifferenceLabel, "DifferenceLabel", 600, 512, 441, 60);
    DifferenceLabel->setWordWrap(true);
    DifferenceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImageForm::CreateOpenPictureDialog()
{
    OpenPictureDialog = new QFileDialog(this, "Open");
    OpenPictureDialog->setObjectName("OpenPictureDialog");
    // Qt's own dialog: the one that can carry a preview, and the one tests can drive.
    OpenPictureDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    OpenPictureDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenPictureDialog->setFileMode(QFileDialog::ExistingFile);
    OpenPictureDialog->setNameFilters(PictureFileFilters());

    OpenPicturePreview = new QLabel(OpenPictureDialog);
    OpenPicturePreview->setObjectName("OpenPicturePreview");
    OpenPicturePreview->setFixedSize(kPreviewSize + 8, kPreviewSize + 8);
    OpenPicturePreview->setAlignment(Qt::AlignCenter);
    OpenPicturePreview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (auto* grid = qobject_cast<QGridLayout*>(OpenPictureDialog->layout()))
        grid->addWidget(OpenPicturePreview, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
    connect(OpenPictureDialog, &QFileDialog::currentChanged, this, &TImageForm::ShowPreview);

    auto* nameEdit = OpenPictureDialog->findChild<QLineEdit*>("fileNameEdit");
    if (!nameEdit)
        return;
    // The preview follows the file the name box names, typed there or filled in by a click in
    // the list: a typed name changes no current item, so the current item alone would leave the
    // preview on the picture clicked before. A name that is no file shows no preview.
    const auto previewNamedFile = [this, nameEdit] {
        const QString name = nameEdit->text();
        ShowPreview(name.isEmpty() ? QString() : OpenPictureDialog->directory().absoluteFilePath(name));
    };
    connect(nameEdit, &QLineEdit::textChanged, this, previewNamedFile);
    connect(OpenPictureDialog, &QFileDialog::directoryEntered, this, previewNamedFile);
    // A name typed and confirmed with Enter closes the dialog while the name completion's list
    // is still up; left on screen, it would take the next click only to close itself.
    connect(OpenPictureDialog, &QDialog::finished, this, [nameEdit] {
        if (const QCompleter* completer = nameEdit->completer(); completer && completer->popup())
            completer->popup()->hide();
    });
    if (const QCompleter* completer = nameEdit->completer(); completer && completer->popup())
        new TCompletionListKeeper(completer->popup(), nameEdit, OpenPictureDialog->findChild<QWidget*>("fileTypeCombo"),
                                  OpenPictureDialog);
}

void TImageForm::ChooseFont()
{
    QList<QWidget*> captioned;
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->window() != this || widget == DifferenceLabel || widget == ViewLabel ||
            TFunctionList::IsCandidateItem(widget))
            continue;
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) || qobject_cast<QGroupBox*>(widget))
            captioned.append(widget);
    }
    setFont(FitDesignFont(captioned));
}

void TImageForm::SetTabOrder()
{
    // The layout's tab order: BitBtn1, ScaleDownButton, Edit1 to Edit4, RadioGroup1 (its items
    // take the focus), ScaleEdit, TrackBar1; the difference check box comes last.
    // The group is one stop: only its checked item takes Tab.
    QList<QWidget*> chain{BitBtn1, ScaleDownButton, Edit1, Edit2, Edit3, Edit4};
    for (QAbstractButton* item : RadioGroup1Items->buttons()) chain.append(item);
    chain.append({ScaleEdit, TrackBar1, DifferenceCheckBox});
    for (int i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);
}

void TImageForm::ConnectControls()
{
    connect(SpeedButton1, &QToolButton::clicked, this, &TImageForm::SpeedButton1Click);
    connect(ScaleDownButton, &QPushButton::clicked, this, &TImageForm::ScaleDownButtonClick);
    // A change of item scales at once, whether the user clicked it or the program chose it.
    connect(RadioGroup1Items, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
        if (Checked)
            ScaleDownButtonClick();
    });
    connect(TrackBar1, &QSlider::valueChanged, this, &TImageForm::TrackBar1Change);
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    connect(DifferenceCheckBox, &QCheckBox::clicked, this, &TImageForm::DifferenceCheckBoxClick);

    connect(FitViewButton, &QToolButton::clicked, this, &TImageForm::FitViewButtonClick);
    connect(Image1, &TImage::ViewChanged, this, [this] { FollowView(Image1); });
    connect(Image2, &TImage::ViewChanged, this, [this] { FollowView(Image2); });
    // Window keys; an edit with the focus takes the letters and digits as text first.
    const auto key = [this](QKeySequence Keys, auto Handler) {
        connect(new QShortcut(Keys, this), &QShortcut::activated, this, Handler);
    };
    key(QKeySequence(Qt::Key_F), [this] {
        FitViewButton->toggle();
        FitViewButtonClick();
    });
    key(QKeySequence(Qt::Key_1), [this] { ActualSizeKeyPress(); });
    key(QKeySequence(Qt::Key_Plus), [this] { ZoomKeyPress(1); });
    key(QKeySequence(Qt::Key_Equal), [this] { ZoomKeyPress(1); });
    key(QKeySequence(Qt::Key_Minus), [this] { ZoomKeyPress(-1); });
    ShowViewText();
}

void TImageForm::FitViewButtonClick()
{
    if (FitViewButton->isChecked())
        Image1->ShowFitted();
    else
        Image1->ShowActualSize();
}

void TImageForm::ActualSizeKeyPress()
{
    Image1->ShowActualSize();
}

void TImageForm::ZoomKeyPress(int Steps)
{
    Image1->ZoomBy(Steps);
}

void TImageForm::FollowView(TImage* From)
{
    TImage* other = From == Image1 ? Image2 : Image1;
    other->SetView(From->View());
    ShowViewText();
}

void TImageForm::ShowViewText()
{
    const TImage::TView view = Image1->View();
    FitViewButton->setChecked(view.Fit);
    QString shown;
    if (view.Fit)
        shown = QString("Fit to the panels (%1 %)").arg(Image1->Scale() * 100, 0, 'g', 3);
    else if (view.Zoom == 1)
        shown = "1:1, one screen pixel per pixel";
    else
        shown = QString("Zoom %1 %").arg(view.Zoom * 100, 0, 'g', 4);
    ViewLabel->setText(shown + "    F: fit    1: 1:1    wheel, + and -: zoom");
}

void TImageForm::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    LayoutScrollArea->setGeometry(rect());
    // Only the panel follows the width the layout is shown at.
    Panel1->setGeometry(0, 0, Content->width(), Panel1->height());
}

int TImageForm::RadioGroup1ItemIndex() const
{
    return RadioGroup1->ItemIndex();
}

void TImageForm::SetRadioGroup1ItemIndex(int Index)
{
    // A change of item runs ScaleDownButtonClick through idToggled.
    if (Index != RadioGroup1ItemIndex())
        RadioGroup1->CheckItem(Index);
}

void TImageForm::FollowCandidateList()
{
    const bool checkedRemoved = RadioGroup1->RemoveWithdrawnItems();
    RadioGroup1->AddReadmittedItems();
    if (!checkedRemoved)
        return;
    if (pictureLoaded_) {
        SetRadioGroup1ItemIndex(0);
        return;
    }
    const QSignalBlocker blocker(RadioGroup1Items);
    RadioGroup1->CheckItem(0);
    RadioGroup1->UpdateItemFocus();
}

void TImageForm::FormCreate()
{
    ScaleEdit->setText("3");
}

QString TImageForm::RunOpenPictureDialog()
{
    if (OpenPictureDialog->exec() != QDialog::Accepted)
        return {};
    return OpenPictureDialog->selectedFiles().value(0);
}

void TImageForm::ShowPreview(const QString& Path)
{
    OpenPicturePreview->clear();
    if (!QFileInfo(Path).isFile())
        return;
    QImageReader reader(Path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        if (std::int64_t(size.width()) * size.height() > kMaxPreviewPixels) {
            OpenPicturePreview->setText("Too large\nfor a preview");
            return;
        }
        if (std::int64_t(size.width()) * size.height() > kMaxPreviewDecodePixels) {
            OpenPicturePreview->setText(
                QString("%1 x %2 pixels\n(no preview of\nso large a picture)").arg(size.width()).arg(size.height()));
            return;
        }
        if (size.width() > kPreviewSize || size.height() > kPreviewSize)
            reader.setScaledSize(size.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        OpenPicturePreview->setText("No preview");
        return;
    }
    if (image.width() > kPreviewSize || image.height() > kPreviewSize)
        image = image.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    OpenPicturePreview->setPixmap(QPixmap::fromImage(image));
    OpenPicturePreview->setToolTip(QString("%1 x %2 pixels").arg(size.width()).arg(size.height()));
}

void TImageForm::SpeedButton1Click()
{
    if (TCommandScope::IsRunning())
        return;
    RunGuarded(
        [this] {
            const QString path = ChoosePictureFile ? ChoosePictureFile() : QString();
            if (path.isEmpty())
                return;
            // Loaded completely before Image1 changes, so a failure leaves the old picture. A large
            // picture takes seconds to decode: on the worker the scale-down uses, with the
            // windows answering the desktop and their input discarded meanwhile.
            std::unique_ptr<TBitmap> picture;
            QImage shown;
            {
                const TCommandScope scope(this);
                const std::string file = QFile::encodeName(path).toStdString();
                TCommandScope::RunWhileAnswering([&] {
                    picture = LoadPicture(file, kFurtherPictureCopies);
                    shown = BitmapToImage(*picture);
                });
            }
            Image1->SetPicture(std::move(picture), std::move(shown));
            // A new picture is looked at from its top-left corner, in the view chosen.
            Image1->SetView({Image1->View().Fit, Image1->View().Zoom, 0, 0});
            Image2->SetView({Image2->View().Fit, Image2->View().Zoom, 0, 0});
            ShowViewText();
            pictureLoaded_ = true;
            ScaleDownButton->setEnabled(true);
            RadioGroup1->setEnabled(true);
            TrackBar1->setEnabled(true);
        },
        ShowError);
}

void TImageForm::TrackBar1Change()
{
    RunGuarded([this] { ScaleEdit->setText(QString::fromStdString(convert::FloatToStr(TrackBar1->value() / 10.0))); },
               ShowError);
    ScaleDownButtonClick();
}

void TImageForm::ScaleDownButtonClick()
{
    // A scale-down runs to its end before the next one, whatever asks for it.
    if (TCommandScope::IsRunning())
        return;
    // Input to either window is discarded until the result shows, each track bar step included.
    const TCommandScope scope(this);
    // Disabling the focused button or item moves the focus on; it comes back afterwards, so
    // that Space on the button can run the scale-down again.
    QWidget* const focused = focusWidget();
    ScaleDownButton->setEnabled(false);
    RadioGroup1->setEnabled(false);
    repaint();
    TCommandScope::ProcessDesktopEvents();

    const bool succeeded = RunGuarded(
        [this] {
            const float factor = static_cast<float>(convert::StrToFloat(ScaleEdit->text().toStdString()));
            const TBitmap& source = Image1->Picture();
            Edit1->setText(QString::number(source.Height()));
            Edit2->setText(QString::number(source.Width()));

            // The window's own choice from the registry table; SelectedScaleDown is not used.
            // A candidate runs here only once it has passed validation in this run (in a
            // separate process, now if need be), since a crash here would take the program.
            const int index = RadioGroup1ItemIndex();
            const auto functions = ScaleDownFunctions();
            const bool listed = index >= 0 && index < int(functions.size());
            if (listed) {
                try {
                    PrepareToRunInProcess(functions[std::size_t(index)].Function,
                                          [] { TCommandScope::ProcessDesktopEvents(); });
                } catch (const ECandidateFault& fault) {
                    throw Exception(std::string(functions[std::size_t(index)].Name) + ": " + fault.what());
                }
            }
            std::unique_ptr<TBitmap> result = std::make_unique<TBitmap>();
            if (listed) {
                const TScaleDownFunction function = functions[std::size_t(index)].Function;
                TCommandScope::RunWhileAnswering([&] { result = function(source, factor); });
            }
            Image2->AssignPicture(*result);
            Edit3->setText(QString::number(result->Height()));
            Edit4->setText(QString::number(result->Width()));
            if (DifferenceCheckBox->isChecked())
                ShowDifference(*result, factor);
        },
        ShowError);

    // Enabled again on every way out, after the error box: left disabled after a bad factor or
    // a rejected input, the button and the list would make the window look stuck until the track
    // bar happened to be moved. Before any picture is loaded they stay disabled, as at start.
    if (succeeded || pictureLoaded_) {
        ScaleDownButton->setEnabled(true);
        RadioGroup1->setEnabled(true);
        if (focused && (focused == ScaleDownButton || RadioGroup1->isAncestorOf(focused)))
            focused->setFocus();
    }
    repaint();
    TCommandScope::ProcessDesktopEvents();
}

void TImageForm::ShowDifference(const TBitmap& Result, float ScaleFactor)
{
    const TReferenceDifference difference =
        DifferenceFromReference(Image1->Picture(), ScaleFactor, Result,
                                [](const std::function<void()>& Run) { TCommandScope::RunWhileAnswering(Run); });
    DifferenceLabel->setText(QString::fromStdString(difference.Summary));
    if (difference.Picture)
        Image2->SetOverlay(BitmapToImage(*difference.Picture));
}

void TImageForm::DifferenceCheckBoxClick()
{
    if (!DifferenceCheckBox->isChecked()) {
        Image2->SetOverlay({});
        DifferenceLabel->clear();
        return;
    }
    // The difference belongs to a run: scale again so that picture, factor and implementation
    // are the ones on screen now.
    if (pictureLoaded_)
        ScaleDownButtonClick();
}

QStringList PictureFileFilters()
{
    // Aliases share an entry with their format.
    const std::map<QString, QString> aliasOf{{"jpg", "jpeg"}, {"tif", "tiff"}};
    const std::map<QString, QString> descriptions{{"bmp", "Bitmaps"}, {"ico", "Icons"}};
    std::map<QString, QStringList> patternsByFormat;
    QStringList allPatterns;
    for (const QByteArray& name : QImageReader::supportedImageFormats()) {
        const QString suffix = QString::fromLatin1(name).toLower();
        const auto alias = aliasOf.find(suffix);
        const QString format = alias == aliasOf.end() ? suffix : alias->second;
        patternsByFormat[format].append("*." + suffix);
        allPatterns.append("*." + suffix);
    }
    QStringList filters{QString("All pictures (%1)").arg(allPatterns.join(' '))};
    for (const auto& [format, patterns] : patternsByFormat) {
        const auto description = descriptions.find(format);
        const QString text = description == descriptions.end() ? format.toUpper() + " pictures" : description->second;
        filters.append(QString("%1 (%2)").arg(text, patterns.join(' ')));
    }
    return filters;
}
