// The English texts runko-pack writes into the message table (ids 1000 to 1021
// and 20017, the service description) unless a service description replaces them.
// The launcher never builds these texts itself: they live in the overlay.
#pragma once

#include <vector>

#include "message_ids.h"
#include "overlay_format.h"

namespace runko::format {

constexpr int32_t kServiceDescriptionId = msgNumber(Msg::ServiceDescription);

// Ids 1000..1021 in order, then 20017 with an empty text.
const std::vector<MessageEntry>& defaultMessages();

// The default text of `id`, or nullptr when runko-pack writes no such id.
const std::u16string* defaultMessageText(int32_t id);

}  // namespace runko::format
