/*
 * Simulates a status item's menu opening and closing, calling the content's callbacks only when
 * the open state changes, while counting every request.
 */
#include "tests/support/FakeStatusItem.h"

namespace vantrel::test {

void FakeStatusItem::popUpMenu() {
    ++popUpCount;
    if (!menu_ || isMenuOpen) return;
    isMenuOpen = true;
    if (content_) content_->menuWillOpen();
}

void FakeStatusItem::cancelMenuTracking() {
    ++cancelCount;
    if (!isMenuOpen) return;
    isMenuOpen = false;
    if (content_) content_->menuDidClose();
}

void FakeStatusItem::attachPlaceholderMenu() {
    static int token = 0;
    // An aliasing pointer with no owner: it is non-null and frees nothing.
    menu_ = std::shared_ptr<KVXMenu>(std::shared_ptr<int>(), reinterpret_cast<KVXMenu*>(&token));
}

}  // namespace vantrel::test
