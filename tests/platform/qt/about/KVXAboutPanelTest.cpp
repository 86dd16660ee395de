// The about panel in Qt Widgets, offscreen, over a bundle made for each test,
// with its credits animation on the manual clock.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXPropertyList.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWindowRestoration.h"
#include "platform/qt/about/KVXAboutPanel.h"
#include "platform/qt/about/KVXAlphaCurtainView.h"
#include "platform/qt/about/KVXSimpleColorView.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using vantrel::test::stringsTable;

namespace {

// The identifier serves as the bundle's CFBundleIdentifier, as the domain the test services are
// installed under and the preferences are written to, and as the base name of the icon file in
// Resources.
constexpr const char* kIdentifier = "com.veltrax.demo.vantrel";
// Two different pure colours, so one pixel tells which half of the icon a drawing shows and
// whether it is mirrored.
const QColor kIconTop(0, 0, 255);
const QColor kIconBottom(255, 0, 0);

// One short paragraph, the default credits of makePanel.
std::string shortCredits() { return "<p>Written by the Vantrel developers.</p>"; }

// Sixty paragraphs, enough that the credits view gets a scroll range larger than the 100 points
// the scrolling test asserts.
std::string longCredits() {
    std::string html;
    for (int i = 1; i <= 60; ++i) html += "<p>Contributor number " + std::to_string(i) + "</p>";
    return html;
}

// Each test gets its own test services, a manual run loop whose timers fire only when the test
// advances it, and a temporary folder that holds every bundle the test writes.
class KVXAboutPanelTest : public ::testing::Test {
protected:
    KVXAboutPanelTest() {
        test::qtTestApplication();
        services.install(kIdentifier);
        // The loop is set on the services just installed, so the panel's credits timer is
        // scheduled on the manual loop.
        KVXServices::current().runLoop = loop;
    }
    ~KVXAboutPanelTest() override {
        // The panel goes first, then every top-level window is closed, including the shared
        // standard panel that restoration tests create.
        panel.reset();
        // The shared panel outlives the test: closed, it runs no timer.
        for (QWidget* window : QApplication::topLevelWidgets()) window->close();
        // Lets the close events be handled before the next test's fixture starts.
        QCoreApplication::processEvents();
    }

    // A bundle with the given build version and credits, installed as the
    // main bundle. Its icon is blue above and red below, so that a mirrored
    // drawing shows red at its top.
    void installBundle(const KVXValue& buildVersion, const std::optional<std::string>& credits) {
        // The counter gives each call its own bundle folder, so a test that makes several panels
        // never reads an earlier bundle's files.
        const std::string name = "Vantrel" + std::to_string(++bundles) + ".app/Contents";
        const std::string contents = dir.path() + "/" + name;
        KVXDictionary info{{"CFBundleIdentifier", kIdentifier},
                           {"CFBundleName", "Vantrel"},
                           {"CFBundleShortVersionString", "2.5"},
                           {"CFBundleVersion", buildVersion},
                           {"NSHumanReadableCopyright", "Copyright 2026 Veltrax."}};
        // Info.plist is written as an XML property list from the dictionary above.
        dir.write(name + "/Info.plist", *KVXPropertyList::toXML(KVXValue(info)));
        // Each format maps to itself, so the version field builds "Version 2.5 (Build 592)" from
        // the two keys.
        dir.write(name + "/Resources/en.lproj/KVXApplicationSupport.strings",
                  stringsTable({{"Version %@", "Version %@"}, {" (Build %@)", " (Build %@)"}}));
        // With no credits given, the bundle has no Credits.html at all.
        if (credits) dir.write(name + "/Resources/Credits.html", *credits);
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(kIconTop);
        // Rows 32 to 63, the lower half, are painted red.
        QPainter(&icon).fillRect(0, 32, 64, 32, kIconBottom);
        // The icon file is named after the bundle identifier.
        ASSERT_TRUE(icon.save(QString::fromStdString(contents + "/Resources/" + kIdentifier + ".png")));
        QImage logo(80, 20, QImage::Format_ARGB32);
        logo.fill(Qt::darkGreen);
        ASSERT_TRUE(logo.save(QString::fromStdString(contents + "/Resources/KVXLogo.png")));
        // Replaces the main bundle on every call; the panel made next reads this one, with "en" as
        // its localisation.
        KVXServices::current().mainBundle = std::make_shared<KVXBundle>(contents, std::vector<std::string>{"en"});
    }

    // The defaults give a text build version and the short credits.
    void makePanel(const KVXValue& buildVersion = "592", const std::optional<std::string>& credits = shortCredits()) {
        installBundle(buildVersion, credits);
        panel = std::make_unique<KVXAboutPanel>();
    }

    void openPanel() {
        panel->openAboutPanel();
        // The test waits for activation because the credits timer runs only while the panel is the
        // active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel->aboutPanel()));
    }

    // Steps the clock by one animation interval and answers the credits' offset.
    double tick() {
        // Advancing by exactly one interval fires the credits timer once.
        loop->advance(KVXAboutPanelCreditsAnimation::kStepInterval);
        return panel->creditsScrollOffset();
    }

    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    test::TempDir dir;
    int bundles = 0;
    std::unique_ptr<KVXAboutPanel> panel;
};

}  // namespace

// Only a build version given as text adds " (Build …)"; a number or a list leaves just the short
// version.
TEST_F(KVXAboutPanelTest, FieldsComeFromTheMainBundle) {
    struct Case {
        const char* name;
        KVXValue buildVersion;
        const char* version;
    };
    const Case cases[] = {
        {"build version a text", "592", "Version 2.5 (Build 592)"},
        {"build version a number", 592, "Version 2.5"},
        {"build version a list", KVXArray{"592"}, "Version 2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a new bundle and makes a new panel over it.
        makePanel(c.buildVersion);
        EXPECT_EQ(panel->applicationNameField()->text(), QStringLiteral("Vantrel"));
        EXPECT_EQ(panel->versionField()->text(), QString::fromUtf8(c.version));
        EXPECT_EQ(panel->copyrightField()->text(), QStringLiteral("Copyright 2026 Veltrax."));
        EXPECT_EQ(panel->aboutPanel()->objectName(), QStringLiteral("AboutPanel"));
        EXPECT_EQ(panel->aboutPanel()->windowTitle(), QStringLiteral("About Vantrel"));
        // The icon, fitted to its view; the logo from the resources.
        const QImage icon = panel->applicationIconView()->pixmap().toImage();
        ASSERT_FALSE(icon.isNull());
        // The icon is scaled to the size of its view.
        EXPECT_EQ(icon.size(), panel->applicationIconView()->size());
        // Rows four points in from each edge keep clear of any blending at the edges; blue above
        // and red below shows the icon is drawn upright.
        EXPECT_EQ(icon.pixelColor(icon.width() / 2, 4), kIconTop);
        EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() - 4), kIconBottom);
        const QImage logo = panel->logoView()->pixmap().toImage();
        ASSERT_FALSE(logo.isNull());
        EXPECT_EQ(logo.pixelColor(logo.width() / 2, logo.height() / 2), QColor(Qt::darkGreen));
    }
}

// The bundle swapped in afterwards points at a folder that was never written, so it has no values
// at all.
TEST_F(KVXAboutPanelTest, ValuesTheBundleLacksLeaveTheirFields) {
    makePanel();
    KVXServices::current().mainBundle = std::make_shared<KVXBundle>(dir.path() + "/Empty.app/Contents");
    // Updating from the empty bundle keeps every field the first bundle filled.
    panel->updateContent();
    EXPECT_EQ(panel->applicationNameField()->text(), QStringLiteral("Vantrel"));
    EXPECT_EQ(panel->versionField()->text(), QStringLiteral("Version 2.5 (Build 592)"));
    EXPECT_EQ(panel->copyrightField()->text(), QStringLiteral("Copyright 2026 Veltrax."));
    EXPECT_FALSE(panel->applicationIconView()->pixmap().isNull());
    EXPECT_EQ(panel->creditsText()->toPlainText().trimmed(), QStringLiteral("Written by the Vantrel developers."));
}

TEST_F(KVXAboutPanelTest, CreditsStandBetweenEightEmptyLinesInTheTextColour) {
    makePanel("592", "<p><a href=\"https://www.qt.io\">Qt</a> and <b>fmt</b></p>");
    QTextDocument* document = panel->creditsText()->document();
    const QString text = document->toPlainText();
    // The links and bold markup reduce to the plain text "Qt and fmt", with eight newlines before
    // and eight after.
    EXPECT_EQ(text, QString(8, QLatin1Char('\n')) + QStringLiteral("Qt and fmt") + QString(8, QLatin1Char('\n')));
    const QColor textColor = panel->aboutPanel()->palette().color(QPalette::Text);
    // Every character, the link's among them, in the text colour.
    for (int position : {int(text.indexOf(QLatin1String("Qt"))), int(text.indexOf(QLatin1String("fmt")))}) {
        SCOPED_TRACE(position);
        QTextCursor cursor(document);
        cursor.setPosition(position + 1);
        EXPECT_EQ(cursor.charFormat().foreground().color(), textColor);
    }
    // The bold text keeps its style.
    QTextCursor bold(document);
    bold.setPosition(text.indexOf(QLatin1String("fmt")) + 1);
    EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold);

    // Links open in the browser, other schemes not at all.
    emit panel->creditsText()->anchorClicked(QUrl(QStringLiteral("https://www.qt.io")));
    emit panel->creditsText()->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(services.workspace->openedURLs, std::vector<std::string>{"https://www.qt.io"});
}

TEST_F(KVXAboutPanelTest, OneTimerOnlyWhileThePanelIsActive) {
    makePanel();
    // No timer exists before the panel opens.
    EXPECT_EQ(loop->timerCount(), 0u);
    openPanel();
    // Opening the panel again while it is open still leaves a single timer, with the 0.03
    // interval.
    panel->openAboutPanel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel->aboutPanel()));
    EXPECT_EQ(loop->timerIntervals(), std::vector<double>{0.03});
    EXPECT_TRUE(panel->isAnimating());

    // Activating another window stops the credits timer.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(loop->timerCount(), 0u);

    // Activating the panel again starts one timer once more.
    panel->aboutPanel()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel->aboutPanel()));
    EXPECT_EQ(loop->timerCount(), 1u);

    // Escape closes the panel as the close button does.
    QTest::keyClick(panel->aboutPanel(), Qt::Key_Escape);
    EXPECT_FALSE(panel->aboutPanel()->isVisible());
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(KVXAboutPanelTest, ShortCreditsNeverMove) {
    makePanel("592", shortCredits());
    // Credits that fit into the view even with nothing around them.
    panel->setCreditsString(QTextDocumentFragment::fromPlainText(QStringLiteral("Thanks.")));
    openPanel();
    // A scroll maximum of 0 means the text fits and there is nothing to scroll.
    ASSERT_EQ(panel->creditsText()->verticalScrollBar()->maximum(), 0);
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        // Both the current offset and the last offset stay at 0 on every step.
        EXPECT_EQ(tick(), 0.0);
        EXPECT_EQ(panel->lastOffset(), 0.0);
    }
}

TEST_F(KVXAboutPanelTest, LongCreditsAdvanceOnePointPerStepAndStartAgainFromTheTop) {
    makePanel("592", longCredits());
    openPanel();
    // The scroll maximum is the last offset the animation reaches.
    const int end = panel->creditsText()->verticalScrollBar()->maximum();
    ASSERT_GT(end, 100);
    // One point per step up to the end.
    for (int expected = 1; expected <= end; ++expected) {
        // tick answers the offset after the step and lastOffset the offset before it: on step 1
        // the offset is 1 and lastOffset 0.
        ASSERT_EQ(tick(), expected);
        ASSERT_EQ(panel->lastOffset(), expected - 1);
    }
    // At the end: one step at rest, then from the top.
    EXPECT_EQ(tick(), end);
    EXPECT_EQ(panel->lastOffset(), end);
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(panel->lastOffset(), 0);
    EXPECT_EQ(tick(), 2);

    // Not active: the credits stay where they are.
    panel->closeAboutPanel();
    // Advancing by 1, many step intervals, moves nothing once the panel is closed.
    loop->advance(1);
    EXPECT_EQ(panel->creditsScrollOffset(), 2);
}

TEST_F(KVXAboutPanelTest, TheReflectionShowsTheIconsBottomUnderLinesGrowingMoreOpaque) {
    makePanel();
    const QImage image = panel->applicationIconEffectView()->pixmap().toImage();
    ASSERT_EQ(image.size(), panel->applicationIconEffectView()->size());
    const int height = image.height();
    // The reflection fades into the palette's Base colour.
    const QColor surface = panel->aboutPanel()->palette().color(QPalette::Base);

    // The share of the icon left in each pixel row: every line of width 2
    // centred at k / 2 points covers the row by its overlap with it, with the
    // opacity 0.2 + k / (1.2 x height), at most 1.
    std::vector<double> iconShare(height, 1.0);
    for (int k = 0; k <= 2 * height; ++k) {
        const double centre = k / 2.0;
        const double opacity = std::min(1.0, 0.2 + k / (1.2 * height));
        for (int row = 0; row < height; ++row) {
            // The overlap of the line's band [centre − 1, centre + 1] with the row's band [row,
            // row + 1]: for centre 0.5 and row 0 it is min(1.5, 1) − max(−0.5, 0) = 1, the whole
            // row.
            const double overlap = std::max(0.0, std::min(centre + 1, row + 1.0) - std::max(centre - 1, double(row)));
            // Each line takes its own share of what earlier lines left.
            iconShare[row] *= 1 - overlap * opacity;
        }
    }
    for (int row = 0; row < height; ++row) {
        SCOPED_TRACE(row);
        const QColor pixel = image.pixelColor(image.width() / 2, row);
        const double f = iconShare[row];
        // Mirrored: the icon's red bottom shows, never its blue top.
        EXPECT_NEAR(pixel.red(), kIconBottom.red() * f + surface.red() * (1 - f), 4);
        EXPECT_NEAR(pixel.green(), kIconBottom.green() * f + surface.green() * (1 - f), 4);
        EXPECT_NEAR(pixel.blue(), kIconBottom.blue() * f + surface.blue() * (1 - f), 4);
    }
    // The first line of opacity 1 is line 0.8 x 1.2 x height (rounded up);
    // from the first row it covers whole on, only the surface shows.
    const int firstOpaqueLine = static_cast<int>(std::ceil(0.96 * height));
    const int firstSurfaceRow = static_cast<int>(std::ceil(firstOpaqueLine / 2.0 - 1));
    for (int row = firstSurfaceRow; row < height; ++row) {
        for (int x : {0, image.width() / 2, image.width() - 1}) EXPECT_EQ(image.pixelColor(x, row), surface) << row;
    }
    // The top row still shows some of the icon.
    EXPECT_NE(image.pixelColor(image.width() / 2, 0), surface);
}

TEST_F(KVXAboutPanelTest, ANewColourSchemeRecoloursBackgroundReflectionAndCredits) {
    makePanel("592", "<p>Thanks</p>");
    QPalette dark = panel->aboutPanel()->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 34));
    dark.setColor(QPalette::Text, QColor(220, 220, 210));
    // The new palette has a dark Base and a light Text colour; processing events lets the panel
    // react to the change.
    panel->aboutPanel()->setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->backgroundView()->color(), QColor(30, 30, 34));
    const QImage reflection = panel->applicationIconEffectView()->pixmap().toImage();
    // The reflection's bottom row is pure surface, so it shows the new Base colour.
    EXPECT_EQ(reflection.pixelColor(reflection.width() / 2, reflection.height() - 1), QColor(30, 30, 34));
    QTextCursor cursor(panel->creditsText()->document());
    cursor.setPosition(panel->creditsText()->toPlainText().indexOf(QLatin1String("Thanks")) + 1);
    // The credits are recoloured to the new Text colour.
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(220, 220, 210));
}

TEST_F(KVXAboutPanelTest, TheCurtainFadesTenPointsAtTopAndBottomAndTheColourViewFillsItsColour) {
    KVXAlphaCurtainView curtain;
    curtain.resize(60, 80);
    const QColor surface = curtain.palette().color(QPalette::Base);
    QImage image(60, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Rendering onto a transparent image leaves only the curtain's own alpha in each pixel.
    curtain.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    struct Row {
        int row;
        int minimumAlpha, maximumAlpha;
    };
    // Of 80 rows, the ten at each edge fade from nearly opaque to clear, and rows 10 to 69 are
    // fully transparent.
    const Row rows[] = {{0, 230, 255}, {5, 100, 155}, {9, 0, 40},     {10, 0, 0},    {40, 0, 0},
                        {69, 0, 0},    {70, 0, 40},   {74, 100, 155}, {79, 230, 255}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        const QColor pixel = image.pixelColor(30, r.row);
        EXPECT_GE(pixel.alpha(), r.minimumAlpha);
        EXPECT_LE(pixel.alpha(), r.maximumAlpha);
        // Wherever the curtain is fully opaque it shows the Base colour.
        if (pixel.alpha() == 255) {
            EXPECT_EQ(pixel.rgb(), surface.rgb());
        }
    }

    KVXSimpleColorView colorView;
    colorView.resize(20, 10);
    colorView.setColor(QColor(12, 34, 56));
    QImage filled(20, 10, QImage::Format_ARGB32_Premultiplied);
    filled.fill(Qt::transparent);
    colorView.render(&filled, QPoint(), QRegion(), QWidget::RenderFlags());
    // The four corners, at y 0 and 9 and x 0 and 19, show the colour that was set.
    for (int y = 0; y < 10; y += 9)
        for (int x = 0; x < 20; x += 19) EXPECT_EQ(filled.pixelColor(x, y), QColor(12, 34, 56));
}

TEST_F(KVXAboutPanelTest, RestorationAnswersTheStandardPanelForItsIdentifierOnly) {
    installBundle("592", shortCredits());
    struct Case {
        const char* identifier;
        bool window;
    };
    // Only "AboutPanel" restores a window; any other identifier, the empty one included, fails
    // with error 9200 in the library domain.
    for (const Case& c : {Case{"AboutPanel", true}, Case{"Preferences", false}, Case{"", false}}) {
        SCOPED_TRACE(c.identifier);
        int answers = 0;
        KVXAboutPanel::restoreWindowWithIdentifierStateCompletionHandler(
            c.identifier, {}, [&](QWidget* window, std::optional<KVXError> error) {
                ++answers;
                if (c.window) {
                    EXPECT_EQ(window, KVXAboutPanel::standardAboutPanel()->aboutPanel());
                    EXPECT_FALSE(error);
                } else {
                    EXPECT_EQ(window, nullptr);
                    ASSERT_TRUE(error);
                    EXPECT_EQ(error->domain, "com.veltrax.library");
                    EXPECT_EQ(error->code, 9200);
                }
            });
        // The handler is called exactly once, before the call returns.
        EXPECT_EQ(answers, 1);
    }
    // The standard panel is a single shared instance.
    EXPECT_EQ(KVXAboutPanel::standardAboutPanel(), KVXAboutPanel::standardAboutPanel());
}

TEST_F(KVXAboutPanelTest, AnOpenPanelIsRecordedAtQuitAndOpenedAgainAtStart) {
    installBundle("592", shortCredits());
    KVXWindowRestoration restoration;
    KVXAboutPanel::registerForWindowRestoration(restoration);
    // The recorded windows name the about panel and one identifier that nothing restores.
    services.preferences->setValue(kIdentifier, KVXPreferencesScope::AnyHost, "NSRestorableWindows",
                                   KVXValue(KVXArray{"AboutPanel", "Unknown"}));
    KVXLogCapture log;
    restoration.restoreWindows();
    QWidget* window = KVXAboutPanel::standardAboutPanel()->aboutPanel();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The unknown identifier gives one log line that names it and its error; the about panel still
    // opens.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("\"Unknown\""), std::string::npos);
    EXPECT_NE(log.lines()[0].find("com.veltrax.library 9200"), std::string::npos);
    // Restoring records nothing; windows are recorded only when saved.
    EXPECT_TRUE(restoration.recordedWindows().empty());

    // Saving while the panel is open records its identifier; saving after it closed records none.
    restoration.saveOpenWindows();
    EXPECT_EQ(restoration.recordedWindows(), std::vector<std::string>{"AboutPanel"});
    KVXAboutPanel::standardAboutPanel()->closeAboutPanel();
    restoration.saveOpenWindows();
    EXPECT_TRUE(restoration.recordedWindows().empty());
}
