#pragma once

#include <string>
#include <vector>

namespace vantrel {

struct KVXAlert {
    enum class Style { Informational, Warning, Critical };
    Style style = Style::Informational;
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // first is the default button
};

// Runs alerts modally.
class KVXAlertPresenter {
public:
    virtual ~KVXAlertPresenter() = default;
    // The index of the chosen button, or -1 when no alert could be shown.
    virtual int runModal(const KVXAlert& alert) = 0;
};

}  // namespace vantrel
