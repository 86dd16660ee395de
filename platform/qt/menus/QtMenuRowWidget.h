#pragma once

// The widget of a menu row whose content is a view: as high as the view's
// frame, drawing the view through a canvas at the widget's device pixel
// ratio, and drawn again whenever the view asks for it, so that the row shows
// live values while its menu is open. A view that takes its menu's width is
// given the width the menu lays the row out with; a view that changes its
// size itself (a row that widens its menu) reports it with viewResized(), so
// that the menu lays its rows out again in place.

#include <QWidget>
#include <memory>

namespace vantrel {

class KVXView;

class QtMenuRowWidget : public QWidget {
    Q_OBJECT
public:
    explicit QtMenuRowWidget(std::shared_ptr<KVXView> view, QWidget* parent = nullptr);

    const std::shared_ptr<KVXView>& view() const { return view_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void viewResized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void viewNeedsDisplay();

    std::shared_ptr<KVXView> view_;
    // The size hint the menu last laid the row out with.
    QSize laidOutHint_;
};

}  // namespace vantrel
