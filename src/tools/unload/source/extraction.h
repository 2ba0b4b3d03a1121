// The steps that only the extraction of a subscriber's database has. Failures are reported.
#pragma once

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Sets `ui.subscriber`.
bool FindSubscriber(an_unload_info& ui);

// Gives the new database its global id: the subscriber's user id, or what the hook makes of that.
void CallBeginHook(an_unload_info& ui);

// The subscriber will be able to reach the publisher.
bool CheckPublisherAddress(an_unload_info& ui);

// From now on the source sends the subscriber its changes.
void StartSubscriptions(an_unload_info& ui);

}  // namespace admintool::unload
