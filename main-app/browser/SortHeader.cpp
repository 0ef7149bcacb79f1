/*
 * Keeps a direction flag per column and the active SortBy. tap and appear update both, emit
 * changed, and then hand the order to the sort handler when there is one.
 */
#include "main-app/browser/SortHeader.h"

namespace cindral {

SortHeader::SortHeader(std::map<SortType, bool> flags, SortByPtr selectedFilter, SortHandler onSort, QObject* parent)
    : QObject(parent),
      flags_(std::move(flags)),
      selectedFilter_(selectedFilter ? std::move(selectedFilter) : SortBy::make(SortType::name, true)),
      onSort_(std::move(onSort)) {}

bool SortHeader::flag(SortType column) const {
    const auto found = flags_.find(column);
    return found != flags_.end() && found->second;
}

void SortHeader::tap(SortType column) {
    if (!flags_.contains(column)) return;
    // With flags {name: true, size: false}, tapping size makes an order with size's false. Flipped
    // is true, every flag clears, size's flag becomes true and the order's asc becomes true.
    selectedFilter_ = SortBy::make(column, flags_[column]);
    const bool flipped = !flags_[column];
    for (auto& [each, value] : flags_) value = false;
    flags_[column] = flipped;
    selectedFilter_->asc = flipped;
    emit changed();
    if (onSort_) onSort_(selectedFilter_);
}

void SortHeader::appear() {
    // The order's column shows its direction only when the header has that column; otherwise the
    // flags stay as they are.
    if (flags_.contains(selectedFilter_->field)) flags_[selectedFilter_->field] = selectedFilter_->asc;
    emit changed();
    if (onSort_) onSort_(selectedFilter_);
}

}  // namespace cindral
