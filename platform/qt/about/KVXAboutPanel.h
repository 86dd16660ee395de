#pragma once

// The configuration application's about panel: icon with its reflection,
// name, version, copyright, the maker's logo and credits that scroll slowly
// while the panel is the active window. One panel per process, made on first
// use; it comes back after a restart through window restoration under the
// identifier "AboutPanel".

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/KVXAboutPanelCreditsAnimation.h"
#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXValue.h"

class QImage;
class QLabel;
class QTextBrowser;
class QTextDocumentFragment;
class QUrl;
class QWidget;

namespace vantrel {

class KVXSimpleColorView;
class KVXAlphaCurtainView;
class KVXWindowRestoration;

class KVXAboutPanel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kWindowIdentifier = "AboutPanel";
    // Empty lines above and below the credits: they scroll in from below
    // the visible area and out above it.
    static constexpr int kCreditsPaddingLines = 8;

    // The one shared panel, made on first use; it lives until the
    // application object ends. Needs the QApplication.
    static KVXAboutPanel* standardAboutPanel();

    explicit KVXAboutPanel(QObject* parent = nullptr);
    ~KVXAboutPanel() override;

    // Centres the panel on its screen, starts the credits, shows it and makes
    // it the active window. Opening an open panel brings it to the front.
    void openAboutPanel();
    // Closes the panel as if the user had.
    void closeAboutPanel();

    // The credits animation: a step every 0.03 s on the program's run loop.
    // Starting a running animation does nothing.
    void startAnimation();
    void stopAnimation();
    void stepAnimation();
    bool isAnimating() const { return animation_.isRunning(); }
    double lastOffset() const { return animation_.lastOffset(); }

    // Replaces the credits with the styled text, as it is.
    void setCreditsString(const QTextDocumentFragment& credits);
    // Scrolls the credits to the offset (as far as they go) and redraws them.
    void setCreditsScrollOffset(double offset);
    double creditsScrollOffset() const;

    // Fills the fields from the main bundle (KVXAboutPanelContent); values the
    // bundle lacks leave their fields as they are.
    void updateContent();

    // Window restoration: "AboutPanel" answers the standard panel's window
    // (making the panel if needed), any other identifier no window and the
    // application delegate's error for failed restorations.
    using RestoreCompletion = std::function<void(QWidget* window, std::optional<KVXError> error)>;
    static void restoreWindowWithIdentifierStateCompletionHandler(const std::string& identifier,
                                                                  const KVXDictionary& state,
                                                                  const RestoreCompletion& completion);
    // Registers the panel with the program's window restoration: recorded
    // at quit while open, opened again at the next start.
    static void registerForWindowRestoration(KVXWindowRestoration& restoration);

    // The icon drawn mirrored top to bottom into an image of `size` points
    // (its bottom edge along the image's top edge), covered by the lines of
    // KVXAboutPanelReflection in `surface`, at the device pixel ratio.
    static QImage reflectionImage(const QImage& icon, QSize size, const QColor& surface, qreal devicePixelRatio);

    // The panel and its parts.
    QWidget* aboutPanel() const { return panel_.get(); }
    QLabel* applicationIconView() const { return applicationIconView_; }
    QLabel* applicationIconEffectView() const { return applicationIconEffectView_; }
    QLabel* applicationNameField() const { return applicationNameField_; }
    QLabel* versionField() const { return versionField_; }
    QLabel* copyrightField() const { return copyrightField_; }
    QLabel* logoView() const { return logoView_; }
    QTextBrowser* creditsText() const { return creditsText_; }
    KVXAlphaCurtainView* creditsCurtain() const { return creditsCurtain_; }
    KVXSimpleColorView* backgroundView() const { return backgroundView_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class CreditsPosition : public KVXScrollPosition {
    public:
        explicit CreditsPosition(KVXAboutPanel& panel) : panel_(panel) {}
        double visibleOffset() const override { return panel_.creditsScrollOffset(); }
        void setOffset(double offset) override { panel_.setCreditsScrollOffset(offset); }

    private:
        KVXAboutPanel& panel_;
    };

    void buildPanel();
    void openLink(const QUrl& url);

    std::unique_ptr<QWidget> panel_;
    KVXSimpleColorView* backgroundView_ = nullptr;
    QLabel* applicationIconView_ = nullptr;
    QLabel* applicationIconEffectView_ = nullptr;
    QLabel* applicationNameField_ = nullptr;
    QLabel* versionField_ = nullptr;
    QLabel* copyrightField_ = nullptr;
    QLabel* logoView_ = nullptr;
    QWidget* creditsScrollView_ = nullptr;
    QTextBrowser* creditsText_ = nullptr;
    KVXAlphaCurtainView* creditsCurtain_ = nullptr;
    CreditsPosition creditsPosition_{*this};
    KVXAboutPanelCreditsAnimation animation_{creditsPosition_};
};

}  // namespace vantrel
