#pragma once
// The sortable column headers of a list (the file list's "Name", "Create date" and "File size";
// the tampering screen's "Name" and "File size"): each column's direction flag, which column is
// active, and the order a tap hands to the list. A tap on the active column reverses its
// direction; a tap on another column makes it active with its flag's direction and clears the
// other flags.

#include <QObject>
#include <functional>
#include <map>

#include "main-app/safe/SortOrder.h"

namespace cindral {

class SortHeader : public QObject {
    Q_OBJECT
    // The active column: 0 name, 1 date, 2 size (SortType's order).
    Q_PROPERTY(int activeField READ activeField NOTIFY changed)
    // Direction flags: true shows "arrow_up", false "arrow_down".
    Q_PROPERTY(bool nameIsSelected READ nameIsSelected NOTIFY changed)
    Q_PROPERTY(bool dateIsSelected READ dateIsSelected NOTIFY changed)
    Q_PROPERTY(bool sizeIsSelected READ sizeIsSelected NOTIFY changed)
public:
    using SortHandler = std::function<void(const SortByPtr&)>;

    // `flags`: the columns the header has, with their starting flags.
    SortHeader(std::map<SortType, bool> flags, SortByPtr selectedFilter, SortHandler onSort, QObject* parent = nullptr);

    const SortByPtr& selectedFilter() const { return selectedFilter_; }
    bool flag(SortType column) const;
    int activeField() const { return int(selectedFilter_->field); }
    bool nameIsSelected() const { return flag(SortType::name); }
    bool dateIsSelected() const { return flag(SortType::date); }
    bool sizeIsSelected() const { return flag(SortType::size); }

    // A new order for the column with the column's flag as direction; the flag turns over, the
    // others clear, and the order takes the new flag; then the list is sorted by it.
    void tap(SortType column);
    Q_INVOKABLE void tapColumn(int field) { tap(SortType(field)); }
    // The list came on screen: the active column's flag shows the order's direction; sorts once.
    Q_INVOKABLE void appear();

signals:
    void changed();

private:
    std::map<SortType, bool> flags_;
    SortByPtr selectedFilter_;
    SortHandler onSort_;
};

}  // namespace cindral
