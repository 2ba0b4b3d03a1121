// The extended options of one upload: the texts stored for its subscription, publication and
// remote user, the server address and type stored with them, the command's global options, the
// upload's own and the hook's, joined into one text and parsed.
#include <cstring>
#include <new>

#include "config/connection_strings/keyword_tables.h"
#include "messages/sync.h"
#include "sync/client/long_message.h"
#include "sync/client/schedule/schedule.h"
#include "sync/client/schedule/schedule_services.h"
#include "sync/local/options/secret_masking.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr const char* kSetExtendedOptionsHook = "sp_hook_dbtvsync_set_extended_options";
constexpr const char* kExtendedOptionsEntry = "extended options";

// The option text, followed by ";" unless it ends with one.
void AppendOptions(std::string& text, const char* options) {
  if (!options || !*options) return;
  text += options;
  if (text.back() != ';') text += ';';
}

// key='value'; with the quotes inside the value doubled, so that a stored address cannot end the
// value early or add options.
void AppendQuoted(std::string& text, const char* key, const char* value) {
  text += key;
  text += "='";
  for (const char* c = value; *c; ++c) {
    if (*c == '\'') text += '\'';
    text += *c;
  }
  text += "';";
}

void AppendServerItems(std::string& text, const ServerConnectInfo& server, uint32_t level) {
  if (server.addr && server.addr_level == level) AppendQuoted(text, "ADR", server.addr);
  if (server.type && server.type_level == level) AppendQuoted(text, "CTP", server.type);
}

constexpr size_t kStoredTextIndent = 8;

void ShowStored(uint32_t strId, uint32_t errid, uint32_t textErrid, const char* name,
                const char* text, bool withLength, bool hideSecrets) {
  if (!text || !*text) return;
  if (withLength) {
    SyncOutput::OutputMsgByID(DMT_MSG, errid, strId, name, static_cast<uint32_t>(strlen(text)));
  } else {
    SyncOutput::OutputMsgByID(DMT_MSG, errid, strId, name);
  }
  // Stored texts can be long: they are shown in lines of a readable length.
  LogLongMessage(kStoredTextIndent, hideSecrets ? MaskOptionSecrets(text) : std::string(text),
                 false, textErrid);
}

}  // namespace

std::string SyncBaseSchedule::joinExtendedOptions(UploadItem& upld, const char* globalOpts,
                                                  const char* uploadOpts, const char* hookOpts) {
  SyssyncRow* sub = nullptr;
  const char* subOpts = nullptr;
  const char* pubOpts = nullptr;
  const char* userOpts = nullptr;
  ServerConnectInfo server;
  if (upld.GetFirstSubscription(&sub) && sub) {
    _defs->GetSiteOption(sub, &subOpts, &pubOpts, &userOpts);
    if (_engine->Verbosity().options) {
      const bool hide = _cmd && _cmd->hide_tv_pwd;
      ShowStored(msg::kSyncPubOptionsStored, 1056, 1413, sub->_pubName, pubOpts, false, hide);
      ShowStored(msg::kSyncUserOptionsStored, 1057, 1415, sub->_siteName, userOpts, false, hide);
      ShowStored(msg::kSyncSubOptionsStored, 1058, 1414, ShownName(*sub), subOpts, true, hide);
    }
    _defs->GetServerConnect(sub, &server);
  }
  std::string text;
  AppendServerItems(text, server, 2);
  AppendOptions(text, pubOpts);
  AppendServerItems(text, server, 3);
  AppendOptions(text, userOpts);
  AppendServerItems(text, server, 1);
  AppendOptions(text, subOpts);
  AppendOptions(text, globalOpts);
  // The upload's own options and the hook's are separated too, so that the first option of one
  // never becomes part of the last value before it.
  AppendOptions(text, uploadOpts);
  AppendOptions(text, hookOpts);
  if (!text.empty()) text.pop_back();
  return text;
}

bool SyncBaseSchedule::parseDbsyncOptions(UploadItem& upld, const char* globalOpts,
                                          const char* uploadOpts, bool callHook,
                                          a_string_parms& extOpts) {
  FreeStringParms(extOpts);
  std::optional<std::string> hookOpts;
  if (callHook &&
      !_hooks->GenericCallHook(kSetExtendedOptionsHook, kExtendedOptionsEntry, hookOpts)) {
    return false;
  }
  std::string text;
  try {
    text =
        joinExtendedOptions(upld, globalOpts, uploadOpts, hookOpts ? hookOpts->c_str() : nullptr);
  } catch (const std::bad_alloc&) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncNoMemory, 1418,
                                               static_cast<uint32_t>(text.capacity()));
    return false;
  }
  if (text.empty()) return true;
  const a_parse_ret parsed = ParseDBTStringParms(text, extOpts);
  if (parsed == PARSE_OK) return true;
  if (parsed == PARSE_BAD_VALUE) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncExtendedValueBad, 1421,
                                               extOpts.error_text());
  } else if (parsed == PARSE_NO_MEM) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncNoMemory, 1418,
                                               static_cast<uint32_t>(text.size()));
  } else {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncExtendedSyntax, 1084);
  }
  return false;
}

uint16_t SyncBaseSchedule::parseOptions(UploadItem& upld, DbsyncSyncCmd& syncCmd,
                                        const char* upload_opts, bool call_ext_opt_hook,
                                        a_string_parms& extOpts) {
  if (!parseDbsyncOptions(upld, syncCmd.extended_options, upload_opts, call_ext_opt_hook,
                          extOpts)) {
    return 248;
  }
  return _engine->SetDbsyncOptions(extOpts, syncCmd);
}

}  // namespace admintool::sync
