/*
 * Checks KVXDeviceRowList on its own: moving a set of rows to a drop position, the notices sent
 * before and after each edit, lookup by the identification key named at construction, reads that
 * take only values of the expected type, and an observer that removes itself while called. Rows
 * hold the digits 0, 1, 2 and so on, so a list's order reads as one string.
 */
#include "configuration/KVXDeviceRowList.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vantrel;

namespace {

using List = KVXDeviceRowList;

// A list of rows named "0", "1", ... under "DeviceName".
void fill(List& list, std::size_t count) {
    // Each row is named by its index and starts unselected; resetRows replaces every row at once.
    std::vector<KVXDictionary> rows;
    for (std::size_t index = 0; index < count; ++index)
        rows.push_back({{std::string(List::kDeviceNameKey), KVXValue(std::to_string(index))},
                        {std::string(List::kIsSelectedKey), KVXValue(false)}});
    list.resetRows(std::move(rows));
}

std::string order(const List& list) {
    std::string text;
    for (std::size_t index = 0; index < list.size(); ++index) text += list.identificationAt(index);
    return text;
}

// Taken rows go in, in table order, before the row that stood at the drop position. {1, 3} to 5
// leaves 0, 2, 4 and appends 1, 3: "02413". {1, 1} to 3 takes row 1 once and puts it before 3:
// "02134". An empty index set or an empty list is refused. An accepted move is told as one reset,
// a refused one as nothing.
TEST(KVXDeviceRowListTest, MovingRowsKeepsTheirOrderAndRefusesPositionsOutOfRange) {
    struct Case {
        std::size_t rows;
        std::vector<std::size_t> indexes;
        std::size_t dropRow;
        bool accepted;
        std::string order;
    };
    const Case cases[] = {
        {5, {0, 2}, 4, true, "13024"},  // placeholders keep the drop position's meaning
        {5, {2, 0}, 4, true, "13024"},  // the taken rows keep the table's order, not the drag's
        {5, {4}, 0, true, "40123"},    {5, {1, 3}, 5, true, "02413"},  // after the last row
        {5, {0}, 0, true, "01234"},    {5, {1, 1}, 3, true, "02134"},  // an index given twice moves once
        {5, {5}, 0, false, "01234"},                                   // an index beyond the end
        {5, {0}, 6, false, "01234"},                                   // a drop position beyond the end
        {5, {}, 2, false, "01234"},    {0, {0}, 0, false, ""},
    };
    for (const Case& c : cases) {
        List list("DeviceName", "InterfaceIndexSet");
        fill(list, c.rows);
        int resets = 0;
        list.addObserver([&](const List::Change& change, bool after) {
            if (after && change.kind == List::ChangeKind::Reset) ++resets;
        });
        EXPECT_EQ(list.moveRowsToRow(c.indexes, c.dropRow), c.accepted) << c.order;
        EXPECT_EQ(order(list), c.order);
        EXPECT_EQ(resets, c.accepted ? 1 : 0) << c.order;
    }
}

TEST(KVXDeviceRowListTest, ObserversHearEachChangeBeforeAndAfterIt) {
    List list("DiskIdentification", "DiskIndexSet");
    fill(list, 3);
    std::vector<std::string> heard;
    const auto token = list.addObserver([&](const List::Change& change, bool after) {
        // The names follow ChangeKind's order: changed, inserted, reset. The size read inside
        // shows the list before and after each edit.
        const char* kinds[] = {"changed", "inserted", "reset"};
        heard.push_back(std::string(after ? "after " : "before ") + kinds[static_cast<int>(change.kind)] + " " +
                        std::to_string(change.first) + "+" + std::to_string(change.count) + " " + change.key +
                        " size " + std::to_string(list.size()));
    });

    EXPECT_TRUE(list.setFlagAt(1, List::kIsSelectedKey, true));
    EXPECT_FALSE(list.setFlagAt(1, List::kIsSelectedKey, true));  // unchanged: nothing told
    EXPECT_FALSE(list.setFlagAt(3, List::kIsSelectedKey, true));  // beyond the end: ignored
    // Setting a flag on every row is told as one change covering 0+3; repeating it changes nothing
    // and returns false.
    EXPECT_TRUE(list.setFlagForAllRows(List::kIsSelectedKey, true));
    EXPECT_FALSE(list.setFlagForAllRows(List::kIsSelectedKey, true));
    // An append is told as inserted at the old end, 3+1, with no key, the size going from 3 to 4;
    // resetRows is told as a reset of 0+0.
    list.appendRow({{"DiskIdentification", KVXValue("x")}});
    list.resetRows({});
    EXPECT_EQ(heard,
              (std::vector<std::string>{"before changed 1+1 IsSelected size 3", "after changed 1+1 IsSelected size 3",
                                        "before changed 0+3 IsSelected size 3", "after changed 0+3 IsSelected size 3",
                                        "before inserted 3+1  size 3", "after inserted 3+1  size 4",
                                        "before reset 0+0  size 4", "after reset 0+0  size 0"}));

    // Once removed, the observer hears nothing more, so the count stays at eight.
    list.removeObserver(token);
    list.appendRow({});
    EXPECT_EQ(heard.size(), 8u);
}

TEST(KVXDeviceRowListTest, LooksRowsUpByIdentificationAndReadsOnlyValuesOfTheirType) {
    List list("MountPath", "FileSystemIndexSet");
    list.resetRows({{{"MountPath", KVXValue("/")}, {"IsAPFS", KVXValue(1)}},
                    {{"MountPath", KVXValue("/home")}, {"IsAPFS", KVXValue(true)}},
                    {{"MountPath", KVXValue(7)}}});
    // Identifications come only from text: the row whose MountPath is 7 reads as empty, and the
    // empty text matches no row. Flags come only from booleans, so IsAPFS 1 reads false. row()
    // beyond the end throws std::logic_error.
    EXPECT_EQ(list.indexOfIdentification("/home"), 1u);
    EXPECT_EQ(list.indexOfIdentification(""), std::nullopt);
    EXPECT_EQ(list.indexOfIdentification("/mnt"), std::nullopt);
    EXPECT_EQ(list.identificationAt(2), "");         // a number is no identification
    EXPECT_FALSE(list.flagAt(0, List::kIsAPFSKey));  // nor a flag
    EXPECT_TRUE(list.flagAt(1, List::kIsAPFSKey));
    EXPECT_TRUE(list.anyRowHasFlag(List::kIsAPFSKey));
    EXPECT_FALSE(list.anyRowHasFlag(List::kIsOnlineKey));
    EXPECT_THROW(list.row(3), std::logic_error);
}

TEST(KVXDeviceRowListTest, AnObserverMayRemoveItselfWhileCalled) {
    List list("DeviceName", "InterfaceIndexSet");
    int calls = 0;
    List::Token token = 0;
    // token is assigned before any append, so the lambda, which holds it by reference, removes its
    // own observer on its first call; the second append calls nothing.
    token = list.addObserver([&](const List::Change&, bool) {
        ++calls;
        list.removeObserver(token);
    });
    list.appendRow({});
    list.appendRow({});
    EXPECT_EQ(calls, 1);
}

}  // namespace
