#pragma once

// The image preview window: loads a picture, scales it down with any of the eleven
// implementations (or a candidate) and shows both side by side with their sizes. It works on its own: it never
// touches SelectedScaleDown and writes nothing to the report.

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/Bitmap.h"
#include "ui/FunctionList.h"
#include "ui/ImageControl.h"

class QScrollArea;

class TImageForm : public QWidget {
    Q_OBJECT
public:
    // Builds the window hidden, with every control of the layout, and runs FormCreate.
    explicit TImageForm(QWidget* Parent = nullptr);
    ~TImageForm() override;

    // The handlers, as the controls run them. None lets an exception out: an error is shown in
    // ShowError and the handler returns.
    void FormCreate();
    void SpeedButton1Click();
    void TrackBar1Change();
    void ScaleDownButtonClick();
    void DifferenceCheckBoxClick();
    // The views of both pictures (and of the difference), which follow each other: the fit view
    // on or off (F, FitViewButton), the 1:1 view (1), a zoom step in or out (+, -).
    void FitViewButtonClick();
    void ActualSizeKeyPress();
    void ZoomKeyPress(int Steps);

    // How SpeedButton1Click asks for a file: the path, or an empty text when the user cancels.
    // Runs OpenPictureDialog unless replaced (tests give a path without a dialog).
    std::function<QString()> ChoosePictureFile;
    // How an error reaches the user: an error box unless replaced. Gets the message as raised.
    std::function<void(const std::string&)> ShowError;

    // The layout's client area, which holds every control at its place, in a scroll area whose
    // bars show only when the window is smaller than the layout (on a small screen).
    QScrollArea* LayoutScrollArea = nullptr;
    QWidget* Content = nullptr;
    // The controls, named as their objectName says. Owned by the window.
    QFrame* Panel1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    TImage* Image1 = nullptr;
    TImage* Image2 = nullptr;
    QSlider* TrackBar1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    TFunctionList* RadioGroup1 = nullptr;
    QButtonGroup* RadioGroup1Items = nullptr;  // RadioGroup1's items: the eleven, ids 0 to 10, then the candidates
    QLineEdit* ScaleEdit = nullptr;
    QPushButton* ScaleDownButton = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QFileDialog* OpenPictureDialog = nullptr;
    QLabel* OpenPicturePreview = nullptr;  // inside OpenPictureDialog
    // In Panel1 after SpeedButton1: the fit view on and off, and what the views show with the
    // keys that change it.
    QToolButton* FitViewButton = nullptr;
    QLabel* ViewLabel = nullptr;
    // The optional look at where the chosen implementation departs from the reference.
    QCheckBox* DifferenceCheckBox = nullptr;
    QLabel* DifferenceLabel = nullptr;

    // RadioGroup1's ItemIndex: the checked item, or -1 when none is.
    int RadioGroup1ItemIndex() const;
    // Checks item Index (-1 unchecks all); a change of item runs ScaleDownButtonClick, as a
    // click on the item does.
    void SetRadioGroup1ItemIndex(int Index);
    // After a reload: the items of withdrawn candidates leave the list, and when the checked one
    // was among them item 0 is checked, the picture shown (if any) scaled with it, so that the
    // result never stands for code that is gone; candidates that came back get their items at
    // the list's end, unchecked.
    void FollowCandidateList();

    // The client size the layout is drawn for (outer 1057 x 702 with the classic frame), with
    // no candidate loaded.
    static constexpr int kClientWidth = 1049;
    static constexpr int kClientHeight = 668;
    // How much taller RadioGroup1 and the window are than the designer's: one item height per
    // candidate.
    int ListGrowth() const { return RadioGroup1->Growth(); }

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void CreateControls();
    void CreateOpenPictureDialog();
    void ChooseFont();
    void SetTabOrder();
    void ConnectControls();
    QString RunOpenPictureDialog();
    void ShowPreview(const QString& Path);
    void ShowDifference(const TBitmap& Result, float ScaleFactor);
    // Shows From's view in the other picture control too, and says what it is.
    void FollowView(TImage* From);
    void ShowViewText();

    bool pictureLoaded_ = false;
};

// The open dialog's filters: one entry for every picture format the readers of this machine
// know, first, then one entry per format.
QStringList PictureFileFilters();
