#pragma once

// Laid over scrolling text, fades it in at the top and out at the bottom:
// a band at each edge going from the text background colour at the edge to
// the same colour fully transparent. It takes no mouse input, so the text
// under it stays usable.

#include <QWidget>

namespace vantrel {

class KVXAlphaCurtainView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBandHeight = 10;

    explicit KVXAlphaCurtainView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vantrel
