/*
 * Builds a group of radio buttons from the scale-down registry and keeps the two in step as
 * candidates leave and return. A button's id is its index in the registry, while its object name
 * holds the entry's name, by which it is looked up again once indices have shifted. New items take
 * their place from the stored band and pitch. After a change in the registry, withdrawn items must
 * go before readmitted ones are appended, since appending starts at the item count.
 */
#include "ui/FunctionList.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <optional>
#include <span>
#include <vector>

#include "candidates/CandidateHost.h"
#include "scaledown/Registry.h"
#include "ui/FormStyle.h"

namespace {

constexpr const char* kCandidateProperty = "candidate";

QString NameOf(const TScaleDownEntry& Entry)
{
    return QString::fromUtf8(Entry.Name.data(), qsizetype(Entry.Name.size()));
}

// The whole name, the description and the file of a candidate, for its item's tip.
QString CandidateToolTip(const TScaleDownEntry& Entry)
{
    QString tip = NameOf(Entry);
    if (const TCandidate* candidate = FindCandidate(Entry.Function); candidate && !candidate->Description.empty())
        tip += "\n" + QString::fromStdString(candidate->Description);
    tip += "\n" + QString::fromUtf8(Entry.File.data(), qsizetype(Entry.File.size()));
    tip += "\nCtrl+R reloads it once the file is rebuilt";
    return PlainToolTip(tip);
}

}  // namespace

TFunctionList::TFunctionList(const QString& Caption, const QRect& Geometry, QWidget* Parent)
    : QGroupBox(Caption, Parent), designHeight_(Geometry.height())
{
    setGeometry(Geometry);
    setFocusPolicy(Qt::NoFocus);
    band_ = QRect(8, 16, width() - 16, pitch_ * kScaleDownFunctionCount);
    items_ = new QButtonGroup(this);
    items_->setExclusive(true);
    for (int index = 0; index < int(ScaleDownFunctions().size()); ++index) AddItem(index);
    items_->button(0)->setChecked(true);
    // The first check came before the connection below, so the focus policies are set by hand
    // here.
    UpdateItemFocus();
    connect(items_, &QButtonGroup::idToggled, this, [this] { UpdateItemFocus(); });
}

void TFunctionList::AddItem(int Index)
{
    const TScaleDownEntry& entry = ScaleDownFunctions()[std::size_t(Index)];
    auto* item = new QRadioButton(NameOf(entry), this);
    item->setObjectName(NameOf(entry));
    item->setGeometry(ItemPlace(Index));
    if (entry.IsCandidate()) {
        item->setProperty(kCandidateProperty, true);
        item->setToolTip(CandidateToolTip(entry));
    }
    items_->addButton(item, Index);
}

// Before any layout, item 2 stands at 16 + 2 * 15 = 46; with a pitch of 17 and a height of 15,
// items sit 1 pixel down in their pitch.
QRect TFunctionList::ItemPlace(int Index) const
{
    return QRect(band_.left(), band_.top() + Index * pitch_ + (pitch_ - itemHeight_) / 2, band_.width(), itemHeight_);
}

void TFunctionList::CheckItem(int Index)
{
    if (QAbstractButton* item = items_->button(Index)) {
        item->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last checked item.
    if (QAbstractButton* checked = items_->checkedButton()) {
        // The uncheck still signals its toggle, so the focus policies follow.
        items_->setExclusive(false);
        checked->setChecked(false);
        items_->setExclusive(true);
    }
}

void TFunctionList::LayOutItems(const QRect& Band, int ItemHeight)
{
    band_ = Band;
    // Whole pixels only: a band 190 high gives a pitch of 17 and leaves 3 pixels over.
    pitch_ = Band.height() / kScaleDownFunctionCount;
    itemHeight_ = ItemHeight > 0 ? ItemHeight : pitch_;
    growth_ = (ItemCount() - kScaleDownFunctionCount) * pitch_;
    // Starts from the design height, so repeated calls do not add up.
    resize(width(), designHeight_ + growth_);
    for (int index = 0; index < ItemCount(); ++index) items_->button(index)->setGeometry(ItemPlace(index));
}

bool TFunctionList::RemoveWithdrawnItems()
{
    // Recorded first, as the loop below renumbers and deletes: with ids 11, 12 and 13 and 12
    // withdrawn, 13 becomes 12 and takes the recorded place of 12.
    std::vector<QAbstractButton*> items;
    std::vector<QRect> places;
    for (int index = 0; index < ItemCount(); ++index) {
        items.push_back(items_->button(index));
        places.push_back(items.back()->geometry());
    }
    bool checkedRemoved = false;
    std::size_t kept = 0;
    for (QAbstractButton* item : items) {
        const std::optional<int> index = FindScaleDown(item->objectName().toStdString());
        if (!index) {
            checkedRemoved = checkedRemoved || item->isChecked();
            items_->removeButton(item);
            delete item;
            continue;
        }
        items_->setId(item, *index);
        item->setGeometry(places[kept++]);
    }
    UpdateItemFocus();
    return checkedRemoved;
}

void TFunctionList::AddReadmittedItems()
{
    for (int index = ItemCount(); index < int(ScaleDownFunctions().size()); ++index) {
        AddItem(index);
        QAbstractButton* item = items_->button(index);
        QWidget::setTabOrder(items_->button(index - 1), item);
        // A child added to a parent already on screen stays hidden until shown.
        item->show();
    }
    UpdateItemFocus();
}

QRect TFunctionList::DesignContentsRect() const
{
    return QRect(0, 0, width(), designHeight_).marginsRemoved(contentsMargins());
}

void TFunctionList::UpdateItemFocus()
{
    for (QAbstractButton* item : items_->buttons())
        item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

// False for null and for a widget without the property, as an unset property converts to false.
bool TFunctionList::IsCandidateItem(const QWidget* Widget)
{
    return Widget && Widget->property(kCandidateProperty).toBool();
}
