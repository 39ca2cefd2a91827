#include "ui/FunctionList.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <optional>
#include <span>
#include <vector>

#include "candidates/CandidateHost.h"
#include "scaledown/Registry.h"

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
    return tip;
}

}  // namespace

TFunctionList::TFunctionList(const QString& Caption, const QRect& Geometry, QWidget* Parent)
    : QGroupBox(Caption, Parent), designHeight_(Geometry.height())
{
    setGeometry(Geometry);
    setFocusPolicy(Qt::NoFocus);
    items_ = new QButtonGroup(this);
    items_->setExclusive(true);
    const std::span<const TScaleDownEntry> functions = ScaleDownFunctions();
    for (int index = 0; index < int(functions.size()); ++index) {
        const TScaleDownEntry& entry = functions[std::size_t(index)];
        auto* item = new QRadioButton(NameOf(entry), this);
        item->setObjectName(NameOf(entry));
        item->setGeometry(8, 16 + index * 15, width() - 16, 15);
        if (entry.IsCandidate()) {
            item->setProperty(kCandidateProperty, true);
            item->setToolTip(CandidateToolTip(entry));
        }
        items_->addButton(item, index);
    }
    items_->button(0)->setChecked(true);
    UpdateItemFocus();
    connect(items_, &QButtonGroup::idToggled, this, [this] { UpdateItemFocus(); });
}

void TFunctionList::CheckItem(int Index)
{
    if (QAbstractButton* item = items_->button(Index)) {
        item->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last checked item.
    if (QAbstractButton* checked = items_->checkedButton()) {
        items_->setExclusive(false);
        checked->setChecked(false);
        items_->setExclusive(true);
    }
}

void TFunctionList::LayOutItems(const QRect& Band, int ItemHeight)
{
    const int pitch = Band.height() / kScaleDownFunctionCount;
    const int itemHeight = ItemHeight > 0 ? ItemHeight : pitch;
    growth_ = (ItemCount() - kScaleDownFunctionCount) * pitch;
    resize(width(), designHeight_ + growth_);
    for (int index = 0; index < ItemCount(); ++index)
        items_->button(index)->setGeometry(Band.left(), Band.top() + index * pitch + (pitch - itemHeight) / 2,
                                           Band.width(), itemHeight);
}

bool TFunctionList::RemoveWithdrawnItems()
{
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

QRect TFunctionList::DesignContentsRect() const
{
    return QRect(0, 0, width(), designHeight_).marginsRemoved(contentsMargins());
}

void TFunctionList::UpdateItemFocus()
{
    for (QAbstractButton* item : items_->buttons())
        item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TFunctionList::IsCandidateItem(const QWidget* Widget)
{
    return Widget && Widget->property(kCandidateProperty).toBool();
}
