// Holding requests from other programs while the program is in the middle of something.
//
// Redrawing, loading, writing a snapshot and printing must not be interrupted by a request that
// changes or frees what they work on. Any of them may open a hold; while one is open, requests wait
// in the transport and are served at the next input wait after the last hold closes.
#pragma once

namespace platform {

/// Holds requests for its lifetime; holds nest. GUI thread only.
class RequestHold {
  public:
    RequestHold();
    ~RequestHold();
    RequestHold(const RequestHold&) = delete;
    RequestHold& operator=(const RequestHold&) = delete;
};

/// Whether a hold is open.
bool requests_held();

} // namespace platform
