// The strips as panel hosts of ours read them: one file per image under a
// name that changes with it, the previous one kept a generation, an index of
// the items, all written only while hosts are there, nothing drawn twice.

#include "platform/qt/statusbar/AppletStatusBar.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <memory>

#include "menubar/KVXBezierPath.h"
#include "menubar/KVXCanvas.h"
#include "platform/qt/statusbar/TrayIconFolder.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// A strip whose left band is as wide as `band` points, in a colour that can change.
class BandContent : public KVXStatusItemContent {
public:
    void drawRect(KVXCanvas& canvas, const KVXRect&) override {
        canvas.fill(KVXBezierPath::rect(KVXRect(0, 0, band, 22)), KVXColor::rgba(red, 0, 0));
        ++draws;
    }
    void mouseDown() override { ++mouseDowns; }
    std::string valuesText() const override { return values; }
    double band = 10;
    std::string values = "Load 12%\nUser\\System\t3%";
    double red = 1;
    int draws = 0;
    int mouseDowns = 0;
};

class AppletStatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        folder = TrayIconFolder::createInRuntimeFolder("strips");
        ASSERT_TRUE(folder);
    }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    std::unique_ptr<KVXStatusItem> newItem(AppletStatusBar& bar, const std::string& className, BandContent& content,
                                           double length = 60) {
        auto item = bar.statusItemWithVariableLength();
        item->setAutosaveName(className);
        item->setLength(length);
        item->setContent(&content);
        return item;
    }

    QStringList files() const { return QDir(folder->path()).entryList(QDir::Files, QDir::Name); }
    QString index() const {
        QFile file(folder->path() + "/index");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir runtime;
    std::shared_ptr<TrayIconFolder> folder;
};

TEST_F(AppletStatusBarTest, EachImageIsWrittenOnceUnderANewNameAndThePreviousStaysOneGeneration) {
    AppletStatusBar bar(folder);
    int announcements = 0;
    QObject::connect(&bar, &AppletStatusBar::stripsChanged, [&] { ++announcements; });
    bar.setWriting(true);
    BandContent content;
    auto item = newItem(bar, "KVXCPUMonitorItem", content);
    bar.publishNow();

    const QStringList first = files();
    ASSERT_EQ(first.size(), 2) << first.join(' ').toStdString();  // the image and the index
    const QString firstImage = first.filter("strip-").front();
    EXPECT_TRUE(firstImage.startsWith("strip-00-ProcessorTopic-")) << firstImage.toStdString();
    EXPECT_TRUE(firstImage.endsWith("-100.png") || firstImage.endsWith(".png"));
    QImage written(folder->path() + '/' + firstImage);
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(qRed(written.pixel(2, 10)), 255);
    EXPECT_EQ(qAlpha(written.pixel(written.width() - 2, 10)), 0);

    const QStringList fields = index().chopped(1).split('\t');
    ASSERT_EQ(fields.size(), 7) << index().toStdString();
    EXPECT_EQ(fields[0], "ProcessorTopic");
    EXPECT_EQ(fields[1], "Processor");
    EXPECT_EQ(fields[2], folder->path() + '/' + firstImage);
    EXPECT_EQ(fields[3].toInt(), written.width());
    EXPECT_EQ(fields[4].toInt(), written.height());
    EXPECT_EQ(fields[6], "Load 12%\\nUser\\\\System 3%") << "line breaks and backslashes escaped, no tabs";

    // Nothing visible changed: no new file, no announcement, drawn once.
    const int announced = announcements;
    item->setNeedsDisplay();
    bar.publishNow();
    EXPECT_EQ(files(), first);
    EXPECT_EQ(announcements, announced);

    // Two new images: the newest and the one before remain, the first goes.
    content.red = 0.5;
    item->setNeedsDisplay();
    bar.publishNow();
    content.red = 0.25;
    item->setNeedsDisplay();
    bar.publishNow();
    const QStringList images = files().filter("strip-");
    ASSERT_EQ(images.size(), 2) << images.join(' ').toStdString();
    EXPECT_FALSE(images.contains(firstImage));
    EXPECT_EQ(announcements, announced + 2);
    EXPECT_TRUE(index().contains(images.back())) << "the index names the newest image";
    ASSERT_EQ(bar.strips().size(), 1u);
    EXPECT_EQ(bar.strips().front().path, folder->path() + '/' + images.back());
}

TEST_F(AppletStatusBarTest, NothingIsWrittenWithoutHostsAndEverythingGoesWithThem) {
    AppletStatusBar bar(folder);
    BandContent cpu, memory;
    auto first = newItem(bar, "KVXCPUMonitorItem", cpu);
    auto second = newItem(bar, "KVXMemoryMonitorItem", memory, 40);
    bar.publishNow();
    EXPECT_TRUE(files().isEmpty());
    ASSERT_EQ(bar.strips().size(), 2u);  // still listed on the bus
    EXPECT_TRUE(bar.strips().front().path.isEmpty());

    // A host comes: the current images and the index are written without drawing again.
    const int draws = cpu.draws;
    bar.setWriting(true);
    EXPECT_EQ(cpu.draws, draws);
    QStringList images = files().filter("strip-");
    ASSERT_EQ(images.size(), 2);
    EXPECT_TRUE(images[0].startsWith("strip-00-ProcessorTopic-"));
    EXPECT_TRUE(images[1].startsWith("strip-01-MemoryTopic-"));

    // The first item goes: its files go, the second takes position 00.
    first.reset();
    bar.publishNow();
    images = files().filter("strip-");
    EXPECT_FALSE(images.filter("strip-00-MemoryTopic-").isEmpty()) << images.join(' ').toStdString();
    EXPECT_TRUE(files().filter("ProcessorTopic").isEmpty());
    EXPECT_TRUE(index().startsWith("MemoryTopic\t"));

    bar.setWriting(false);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(AppletStatusBarTest, LeftoversOfAnEarlierAgentAreRemovedAndOtherFilesKept) {
    for (const char* name : {"strip-00-ProcessorTopic-0000000007-100.png", "index", "index.tmp", "notes.txt"}) {
        QFile file(folder->path() + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    AppletStatusBar bar(folder);
    EXPECT_EQ(files(), QStringList{"notes.txt"});
}

TEST_F(AppletStatusBarTest, TopicsNamesAndMenuPlacement) {
    EXPECT_EQ(stripTopicForAutosaveName("KVXMemoryMonitorItem"), "MemoryTopic");
    EXPECT_EQ(stripTopicForAutosaveName("Custom7"), "Custom7");
    EXPECT_EQ(stripTopicForAutosaveName("../evil name"), "Vantrel");
    EXPECT_EQ(stripTopicForAutosaveName(""), "Vantrel");
    EXPECT_EQ(AppletStatusBar::fileName(3, "DiskTopic", 42, 1.25), "strip-03-DiskTopic-0000000042-125.png");

    struct Case {
        const char* edge;
        QPoint expected;
    };
    const QSize menu(200, 300);
    // Any other edge opens at the point given, not at the pointer.
    for (const Case& c :
         {Case{"top", QPoint(100, 30)}, Case{"bottom", QPoint(100, -270)}, Case{"left", QPoint(100, 30)},
          Case{"right", QPoint(-100, 30)}, Case{"pointer", QPoint(100, 30)}, Case{"", QPoint(100, 30)}})
        EXPECT_EQ(menuPositionForAnchor(MenuAnchor{QPoint(100, 30), c.edge}, menu), c.expected) << c.edge;
}

}  // namespace
