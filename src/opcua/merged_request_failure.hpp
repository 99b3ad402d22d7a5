#pragma once

// Whether the calls of a combined request that failed as a whole could fare better sent apart (see
// call_batcher.hpp).

#include "opcua/status_code.hpp"

namespace qm::opcua {

// True unless the status says the failure is not the request's own: a time-out (sending again would only multiply
// the wait), a session or secure channel the server no longer knows, a lost connection, a server shutting down or
// too busy, a cancelled request, or a service the server does not offer. Everything else may come from the
// combined request's size or from one of its calls (a response or request too large, too many operations, an
// encoding limit, a fault the server gives for one bad item), so its calls are worth sending apart.
bool calls_may_succeed_apart(StatusCode status);

// True when the status says the request or its answer was too large: a response or request too large, a message
// over the transport's limit, an encoding limit, too many operations. Such a failure is the combined request's own
// even when the server closes the channel with it.
bool says_too_large(StatusCode status);

}  // namespace qm::opcua
