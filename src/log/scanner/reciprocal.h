// Reciprocal output: collects the output of a whole scan and gives it out again, last to first.
#pragma once

#include <memory>

#include "storage/temp/stores/output_data.h"

namespace admintool {

class a_reciprocal_info;

struct ReciprocalDeleter {
  void operator()(a_reciprocal_info* collector) const;
};
using ReciprocalHandle = std::unique_ptr<a_reciprocal_info, ReciprocalDeleter>;

// Puts a collector between a back-end and its output function, which is replaced. Transactions
// without table operations are dropped. Failures leave the exit frame.
ReciprocalHandle RO_Init(MSG_CALLBACK msg_rtn, a_output_func& output_func);

// Hands all that was collected to the original output function. Null does nothing.
void RO_Fini(ReciprocalHandle collector);

}  // namespace admintool
