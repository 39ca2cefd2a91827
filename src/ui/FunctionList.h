#pragma once

// The implementation list of both windows: a radio group with one item per entry of the
// registry, the eleven and then each candidate, with item 0 checked. Each candidate adds an item
// below the eleven at their pitch and makes the group taller by it, so that with no candidate
// each window's layout is the designer's. A candidate's item carries a tip with its whole name,
// its description and its file, since a name of up to 63 characters may not fit.

#include <QButtonGroup>
#include <QGroupBox>
#include <QRect>
#include <QString>

class TFunctionList : public QGroupBox {
public:
    // The group with Caption at Geometry (the designer's, for the eleven), and its items. Until
    // LayOutItems places them, the items stand 15 pixels apart from 16 down, as wide as the group
    // less 8 on each side: a window that chooses its font by what fits sees them so.
    TFunctionList(const QString& Caption, const QRect& Geometry, QWidget* Parent);

    // The items: ids 0 to 10 for the eleven, then the candidates in the registry's order.
    QButtonGroup* Items() const { return items_; }
    int ItemCount() const { return int(items_->buttons().size()); }
    // The checked item's id, or -1 when none is.
    int ItemIndex() const { return items_->checkedId(); }
    // Checks item Index, or unchecks every item when there is no such item. Items() signals the
    // change as it does a click's (block it for a change the caller carries out itself).
    void CheckItem(int Index);

    // Spreads the eleven evenly over Band, given in the group's coordinates at the designer's
    // height: Band.height() / 11 apart, each ItemHeight high (0: the whole pitch) and centred in
    // its pitch; the candidates follow at the same pitch and the group grows by one pitch each.
    void LayOutItems(const QRect& Band, int ItemHeight = 0);
    // Takes off the items whose implementation the registry no longer lists (a candidate
    // withdrawn), gives the others their new ids, the registry's indices, and moves each item
    // after a gap into the place of the one before it. The group keeps its height, so that
    // nothing else in the window moves. True when the checked item was taken off: none is
    // checked then.
    bool RemoveWithdrawnItems();
    // Gives each implementation the registry lists after the last item (a withdrawn candidate
    // back) an item of its own, in the next place at the items' pitch and after the last item in
    // the tab chain, unchecked. The group keeps its height: the places are the ones withdrawn
    // items left free, since no candidate comes back that was not listed when the window was
    // made.
    void AddReadmittedItems();
    // The group's contents rectangle at the designer's height, as the style draws the frame and
    // caption in the group's font.
    QRect DesignContentsRect() const;
    // How much taller the group is than the designer's after LayOutItems.
    int Growth() const { return growth_; }

    // Only the checked item takes Tab, so the group is one stop of the tab chain; the others
    // take the focus by click or arrow key. Follows every change of item by itself.
    void UpdateItemFocus();

    // Whether Widget is a candidate's item: its name is the user's, and may be cut rather than
    // shrink every caption of a window that chooses its font by what fits.
    static bool IsCandidateItem(const QWidget* Widget);

private:
    void AddItem(int Index);
    // Where item Index stands, as LayOutItems places it (or the constructor, before it).
    QRect ItemPlace(int Index) const;

    QButtonGroup* items_ = nullptr;
    int designHeight_ = 0;
    int growth_ = 0;
    QRect band_;
    int pitch_ = 15;
    int itemHeight_ = 15;
};
