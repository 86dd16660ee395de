/*
 * Declares a widget that holds one colour and paints its area with it.
 */
#pragma once

// A plain coloured background.

#include <QColor>
#include <QWidget>

namespace vantrel {

class KVXSimpleColorView : public QWidget {
    Q_OBJECT
public:
    explicit KVXSimpleColorView(QWidget* parent = nullptr);

    const QColor& color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Starts as a default QColor, which is invalid, until setColor assigns one.
    QColor color_;
};

}  // namespace vantrel
