#pragma once

namespace vantrel {

// The running program as a whole.
class KVXApplicationHost {
public:
    virtual ~KVXApplicationHost() = default;
    // Ends the program with the status; does not return in the programs.
    virtual void terminate(int status) = 0;
};

}  // namespace vantrel
