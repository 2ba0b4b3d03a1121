/*
 * Diverts a back-end's output into a temporary store and plays the store out to the real function
 * at the end of the scan. RO_Init swaps the function, each piece then passes through
 * RO_AppendTrans, and RO_Fini writes everything and destroys the collector.
 */
#include "log/scanner/reciprocal.h"

#include <utility>

#include "storage/temp/stores/store_admin.h"

namespace admintool {

class a_reciprocal_info {
 public:
  a_reciprocal_info(MSG_CALLBACK msg_rtn, a_output_func real_output)
      : real_output_func_(std::move(real_output)) {
    vadmin_.init({._msg_rtn = msg_rtn,
                  ._error_rtn = msg_rtn,
                  ._log_rtn = msg_rtn,
                  ._warn_rtn = msg_rtn,
                  ._debug_mode = true},
                 {.exclude_trigger = true, .reciprocal = true});
    vstore_ = vadmin_.create(TC_TRAN_PAGE);
  }

  // Copies a piece, keeping the entries and groups that must stay in their order.
  void RO_AppendTrans(const a_output_data& piece) {
    if (!piece.store_has_table_ops) return;
    // Only the first piece of an entry opens it. Of an entry in three pieces, the second and third
    // are just written on.
    if (!piece.was_continued) {
      if (piece.table_operation) vstore_->tableOperation();
      if (piece.group_is_continued && !piece.group_was_continued) vstore_->setGroupStatus(true);
      vstore_->opInit(piece.op_type, piece.id);
    }
    vstore_->write(piece.text());
    vstore_->resetLineLength();
    // The group ends with the last piece of its last entry, not with each entry.
    if (!piece.is_continued && !piece.group_is_continued) vstore_->setGroupStatus(false);
  }

  void Output() {
    vstore_->setGroupStatus(false);
    vstore_->filledStore();
    vstore_->outputStore(0, 0, real_output_func_);
    vadmin_.destroy(vstore_);
    vadmin_.fini();
  }

 private:
  VAdmin vadmin_;
  VStore* vstore_;
  a_output_func real_output_func_;
};

void ReciprocalDeleter::operator()(a_reciprocal_info* collector) const { delete collector; }

ReciprocalHandle RO_Init(MSG_CALLBACK msg_rtn, a_output_func& output_func) {
  // The collector copies the real function here, before the next statement overwrites it.
  ReciprocalHandle collector(new a_reciprocal_info(msg_rtn, output_func));
  // The function holds a plain pointer, so it must not be called once the handle is gone.
  output_func = [collector = collector.get()](a_output_data& piece) {
    collector->RO_AppendTrans(piece);
    return static_cast<int>(piece.length);
  };
  return collector;
}

void RO_Fini(ReciprocalHandle collector) {
  if (collector) collector->Output();
}

}  // namespace admintool
