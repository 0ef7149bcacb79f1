// The tampering screen's list model and the row model.

#include "main-app/safe/controller/TamperingDetectedViewModel.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"

namespace controllertest {

namespace tampering_test {  // this file's own names, apart from its unity batch's
namespace {

SecureFolderItemPtr entry(const QString& name, std::uint64_t size) {
    return SecureFolderItem::make(QUuid::createUuid(), std::nullopt, name, name, std::nullopt, size,
                                  QDateTime::currentDateTime(), std::nullopt, std::nullopt, false);
}

using TamperingReviewTest = ControllerFixture;

TEST_F(TamperingReviewTest, TheListFollowsTheControllersItemsInTheChosenOrder) {
    TamperingDetectedViewModel none(nullptr);
    none.sort(SortBy::make(SortType::size, true));
    EXPECT_TRUE(none.items().empty());
    EXPECT_EQ(none.sortBy()->field, SortType::name);

    auto c = entry("c", 1), a = entry("a", 3), b = entry("b", 2);
    writeSafe({c, a, b});
    interactor->unrestored = {c, a, b};
    open();
    TamperingDetectedViewModel model(controller);
    EXPECT_EQ(names(model.items()), (QStringList{"c", "a", "b"}));
    model.sort(SortBy::make(SortType::name, true));
    EXPECT_EQ(names(model.items()), (QStringList{"c", "b", "a"}));
    model.sort(SortBy::make(SortType::name, false));
    EXPECT_EQ(names(model.items()), (QStringList{"a", "b", "c"}));
    model.sort(SortBy::make(SortType::size, true));
    EXPECT_EQ(names(model.items()), (QStringList{"c", "b", "a"}));
    model.sort(SortBy::make(SortType::date, true));
    EXPECT_EQ(names(model.items()), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(model.sortBy()->field, SortType::date);
}

TEST(ItemRowModelTest, CopiesAFoldersSummedSize) {
    auto folderItem = SecureFolderItem::make(QUuid::createUuid(), std::nullopt, "F", "F/", std::nullopt, 0,
                                             QDateTime::currentDateTime(), std::nullopt, std::nullopt, true);
    auto folder = Folder::make(*folderItem);
    folder->setFiles({entry("x", 10), entry("y", 20)});
    SecureFolderItemViewModel row(*folder);
    EXPECT_EQ(row.size, 30u);
    EXPECT_TRUE(row.isFolder);
    EXPECT_EQ(row.date, folderItem->created());
    EXPECT_EQ(row.id, folderItem->id());
}

}  // namespace

}  // namespace tampering_test
}  // namespace controllertest
