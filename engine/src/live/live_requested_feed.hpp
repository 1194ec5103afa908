// Appending higher-timeframe bars to a live session's requested datasets. Every check comes before any change,
// so a refused feed leaves the session's bars and datasets as they were.
#pragma once

#include "interpreter/chart_binding.hpp"
#include "live/live_session.hpp"
#include "support/error.hpp"

namespace duru {

// Bars already accepted and sent again unchanged are skipped; new bars must follow the accepted ones and close
// after the evaluated chart bar, so that no bar the script already saw changes.
Status live_push_requested_feed(LiveSession& session, RequestedDataset dataset);

}  // namespace duru
