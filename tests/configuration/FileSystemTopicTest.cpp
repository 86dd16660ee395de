/*
 * Checks FileSystemTopic's table of volume rows over fake mount records and a write-counting
 * settings store: which mounts are offered, how stored mount paths merge with them, how mount and
 * unmount announcements change the rows, what selection and drops write, and how the free-space
 * mode and the APFS marker transformer treat odd values. VolumePage fills the fake records and
 * names, stores the setting, then creates and inits the topic, so the rows reflect both. rows()
 * adds each row's volume name and an APFS mark to its rowTexts string.
 */
#include "configuration/FileSystemTopic.h"

#include <gtest/gtest.h>

#include "configuration/KVXBoolToAPFSMarkerTransformer.h"
#include "foundation/KVXLog.h"
#include "instruments/KVXActiveFileSystem.h"
#include "tests/configuration/DeviceTopicFixture.h"
#include "tests/support/FakeFileSystemSource.h"
#include "tests/support/ValueLists.h"

using namespace vantrel;

namespace {

using Rows = std::vector<std::string>;
// Records carrying this flag count as local; proc and the network share are built without it.
constexpr std::uint32_t kLocal = KVXActiveFileSystem::local;

// The id gives each record its own source device "/dev/srcN" and its own file system id.
KVXFileSystemStatistics mount(std::string path, std::string type, std::uint32_t flags, std::int32_t id) {
    KVXFileSystemStatistics record;
    record.f_mntonname = std::move(path);
    record.f_fstypename = std::move(type);
    record.f_mntfromname = "/dev/src" + std::to_string(id);
    record.f_flags = flags;
    record.f_fsid = {id, 0};
    record.f_bsize = 4096;
    record.f_blocks = 100;
    return record;
}

// The volume page over fake mounts: a named root, a local volume without
// name, the kernel's proc and devtmpfs, a USB stick, a network share and an
// APFS volume.
struct VolumePage {
    // The topic is created in the body, after the records, the names and the stored setting, so
    // init sees all of them; services is declared first, so the store exists before the sources.
    explicit VolumePage(std::optional<KVXValue> stored) {
        sources.fileSystems->records = {mount("/", "ext4", kLocal, 1),          mount("/home", "ext4", kLocal, 2),
                                        mount("/proc", "proc", 0, 3),           mount("/dev", "devtmpfs", kLocal, 4),
                                        mount("/media/usb", "vfat", kLocal, 5), mount("/mnt/nas", "nfs4", 0, 6),
                                        mount("/Volumes/X", "apfs", kLocal, 7)};
        // /home has no entry here, so the source gives it no name; the tests show it named "home"
        // when its path is stored.
        sources.fileSystems->namesByMountPoint = {{"/", "Root"},         {"/proc", "proc"},   {"/dev", "dev"},
                                                  {"/media/usb", "USB"}, {"/mnt/nas", "NAS"}, {"/Volumes/X", "X"}};
        if (stored) services.set("FileSystemTopic-MonitoredPaths", *stored);
        topic = std::make_unique<FileSystemTopic>();
        topic->init(nullptr);
    }
    // A row text such as "/ +  Root" is the path, present, unselected (the space), then the volume
    // name; " APFS" follows on APFS rows.
    Rows rows() {
        Rows rows = test::rowTexts(topic->fileSystemDescriptions());
        const KVXDeviceRowList& list = topic->fileSystemDescriptions();
        for (std::size_t index = 0; index < rows.size(); ++index)
            rows[index] += " " + list.textAt(index, KVXDeviceRowList::kVolumeNameKey) +
                           (list.flagAt(index, KVXDeviceRowList::kIsAPFSKey) ? " APFS" : "");
        return rows;
    }
    std::vector<std::string> written() { return services.storedTexts("FileSystemTopic-MonitoredPaths"); }
    int writes() { return services.writes("FileSystemTopic-MonitoredPaths"); }

    test::DeviceTopicServices services;
    test::InstalledFileSystemSources sources;
    std::unique_ptr<FileSystemTopic> topic;
};

// With nothing stored, only the root, the USB stick and the APFS volume are offered; proc,
// devtmpfs, the unnamed /home and the share are not. Stored paths come first, selected, whether
// mounted or not. An unmounted stored path keeps its stored text, trailing slash included, and is
// named by its last component, "gone". A path stored twice gives one row.
TEST(FileSystemTopicTest, OnlyLocalNamedVolumesAreOfferedAndStoredPathsStayMountedOrNot) {
    struct Case {
        const char* name;
        std::optional<KVXValue> stored;
        Rows rows;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, {"/ +  Root", "/media/usb +  USB", "/Volumes/X +  X APFS"}},
        {"stored paths mounted and not",
         KVXValue(test::strings({"/mnt/gone/", "/mnt/nas", "/home", "/media/usb"})),
         {"/mnt/gone/ -* gone", "/mnt/nas +* NAS", "/home +* home", "/media/usb +* USB", "/ +  Root",
          "/Volumes/X +  X APFS"}},
        {"a path stored twice",
         KVXValue(test::strings({"/", "/"})),
         {"/ +* Root", "/media/usb +  USB", "/Volumes/X +  X APFS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumePage page(c.stored);
        EXPECT_EQ(page.rows(), c.rows);
        EXPECT_TRUE(page.topic->hasAPFSRows());
    }
}

TEST(FileSystemTopicTest, MountsAndUnmountsTurnRowsPresentOrAddThemAnsweredByTheSystem) {
    VolumePage page(KVXValue(test::strings({"/mnt/gone"})));
    KVXLogCapture log;
    const auto info = [](const char* path, const char* name) {
        KVXDictionary userInfo;
        if (path) userInfo.emplace(kWorkspaceDevicePathKey, path);
        if (name) userInfo.emplace(kWorkspaceVolumeLocalizedNameKey, name);
        return userInfo;
    };
    // These run in order on one page. A known path turns present and keeps the name "gone", not
    // "Gone". A new named path is appended unselected. A missing name, a missing or empty path and
    // an unmount of an unknown path change nothing, and none of these log.
    test::announceMount(true, info("/mnt/gone", "Gone"));  // known: present, name kept
    test::announceMount(true, info("/media/cd", "CD"));    // unknown, answered: added unselected
    test::announceMount(true, info("/media/x", nullptr));  // no name: ignored
    test::announceMount(true, info(nullptr, "Y"));         // no path: ignored
    test::announceMount(true, info("", "Y"));
    test::announceMount(false, info("/media/usb", nullptr));
    test::announceMount(false, info("/nowhere", nullptr));
    EXPECT_EQ(page.rows(),
              (Rows{"/mnt/gone +* gone", "/ +  Root", "/media/usb -  USB", "/Volumes/X +  X APFS", "/media/cd +  CD"}));
    EXPECT_TRUE(log.lines().empty());

    // The system knows nothing of the path: a log line, no row.
    page.sources.fileSystems->records.clear();
    // Once the records are cleared, the source cannot describe the new path: one log line, the
    // table stays at five rows, and no announcement ever writes the setting.
    test::announceMount(true, info("/media/dvd", "DVD"));
    EXPECT_EQ(page.topic->fileSystemDescriptions().size(), 5u);
    EXPECT_TRUE(log.contains("Could not get information for recently mounted file system at '/media/dvd'!"));
    EXPECT_EQ(page.writes(), 0);
}

// The rows start as /mnt/gone (absent), /, /media/usb and /Volumes/X, the first two selected.
// Select all writes all four in table order. Dropping rows 0 and 2 at row 4, after the last,
// leaves / and /Volumes/X, then /mnt/gone and /media/usb. The deselect and select-none steps are
// writes three and four.
TEST(FileSystemTopicTest, SelectionAndDropsWriteTheMountPathsOnce) {
    VolumePage page(KVXValue(test::strings({"/mnt/gone", "/"})));
    page.topic->selectFileSystems(0);
    EXPECT_EQ(page.written(), (std::vector<std::string>{"/mnt/gone", "/", "/media/usb", "/Volumes/X"}));
    EXPECT_TRUE(page.topic->acceptDrop(page.topic->fileSystemDescriptions(), {0, 2}, 4));
    EXPECT_EQ(page.written(), (std::vector<std::string>{"/", "/Volumes/X", "/mnt/gone", "/media/usb"}));
    page.topic->setEnabledFileSystemMonitoringAtIndex(false, 2);
    page.topic->selectFileSystems(1);
    EXPECT_TRUE(page.written().empty());
    EXPECT_EQ(page.writes(), 4);
    EXPECT_EQ(page.topic->indexOfDescriptionForMountPath("/media/usb"), 3u);
    EXPECT_EQ(page.topic->indexOfDescriptionForMountPath("/media/none"), std::nullopt);

    // The first start writes only the mounted, offered volumes, so /mnt/gone drops out, in one
    // more write.
    page.topic->setupInitialDefaultSetOfMonitoredItems();
    EXPECT_EQ(page.written(), (std::vector<std::string>{"/", "/media/usb", "/Volumes/X"}));
    EXPECT_EQ(page.writes(), 5);
}

// The stored number is read as a signed byte, kept only from 0 to 2 and otherwise 0, and the
// result is written back at init: 258 wraps to 2, while 300 wraps to 44 and falls to 0, as do 3,
// -1 and the text "2".
TEST(FileSystemTopicTest, TheFreeSpaceModeIsASignedByteFromZeroToTwoWrittenBack) {
    struct Case {
        std::optional<KVXValue> stored;
        std::int64_t mode;
    };
    const Case cases[] = {
        {std::nullopt, 0}, {KVXValue(1), 1},   {KVXValue(2), 2},   {KVXValue(3), 0},
        {KVXValue(-1), 0}, {KVXValue(300), 0}, {KVXValue(258), 2}, {KVXValue("2"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->description() : "absent");
        test::DeviceTopicServices services;
        if (c.stored) services.set("FileSystemTopic-FreeDefinitionMode", *c.stored);
        FileSystemTopic topic;
        topic.init(nullptr);
        EXPECT_TRUE(topic.isSupportingPurgableSize());
        EXPECT_EQ(topic.freeDefinitionMode(), c.mode);
        EXPECT_EQ(services.stored("FileSystemTopic-FreeDefinitionMode"), KVXValue(c.mode));
    }

    test::DeviceTopicServices services;
    FileSystemTopic topic;
    topic.init(nullptr);
    topic.setFreeDefinitionMode(2);
    EXPECT_EQ(services.stored("FileSystemTopic-FreeDefinitionMode"), KVXValue(2));
    // 7 lies outside 0 to 2, so the mode reads 0.
    topic.setFreeDefinitionMode(7);
    EXPECT_EQ(topic.freeDefinitionMode(), 0);
}

// No value and a null value give no text, true gives "APFS", and false gives an empty text. The
// number 1 and a text also give an empty text, plus one log line, so 1 is not taken as true.
TEST(FileSystemTopicTest, TheAPFSMarkerIsShownForTrueOnlyAndOtherValuesAreLogged) {
    struct Case {
        std::optional<KVXValue> value;
        std::optional<std::string> text;
        bool logged;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false}, {KVXValue(), std::nullopt, false}, {KVXValue(true), "APFS", false},
        {KVXValue(false), "", false},        {KVXValue(1), "", true},           {KVXValue("yes"), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value->description() : "none");
        KVXLogCapture log;
        EXPECT_EQ(KVXBoolToAPFSMarkerTransformer::transformedValue(c.value ? &*c.value : nullptr), c.text);
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(log.contains("cannot hold a boolean value"));
        }
    }
}

}  // namespace
