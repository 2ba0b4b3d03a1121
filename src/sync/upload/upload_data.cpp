// One upload's publications, names and article set.
#include "sync/upload/upload_data.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "sync/upload/scheduled_upload.h"

namespace admintool::sync {
namespace {

std::optional<std::string> Copy(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

UploadData::UploadData(uint32_t articleCount, ScheduledUpload& upload)
    : estRowCnt(upload.GetEstRowCnt()),
      _tvUser(Copy(upload.GetTVUser())),
      _pubNames(Copy(upload.GetPubNames())),
      _subNames(Copy(upload.GetSubNames())) {
  if (!_articleVector.Initialize(articleCount)) throw std::bad_alloc();
}

bool UploadData::AddPubInfo(const UploadPub& pub) {
  auto after = std::upper_bound(
      _publications.begin(), _publications.end(), pub.pub->pub_id,
      [](uint32_t id, const UploadPub& existing) { return id < existing.pub->pub_id; });
  try {
    _publications.insert(after, pub);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void UploadData::SetScriptVer(const char* version) { _scriptVer = Copy(version); }

PubInfo* UploadData::GetPubInfo(uint32_t index) const {
  return index < _publications.size() ? _publications[index].pub : nullptr;
}

const UploadPub* UploadData::GetUploadPub(uint32_t index) const {
  return index < _publications.size() ? &_publications[index] : nullptr;
}

bool UploadData::ContainsPub(const char* name) const {
  return std::any_of(_publications.begin(), _publications.end(), [&](const UploadPub& pub) {
    return pub.subscription->_pubName && strcasecmp(pub.subscription->_pubName, name) == 0;
  });
}

bool UploadData::CheckPubList(const char* list) const {
  std::string_view rest = list ? list : "";
  if (_publications.empty()) return rest.empty();
  for (size_t i = 0; i < _publications.size(); ++i) {
    const char* name = _publications[i].subscription->_pubName;
    const std::string_view expected = name ? name : "";
    if (!rest.starts_with(expected)) return false;
    rest.remove_prefix(expected.size());
    if (i + 1 == _publications.size()) return rest.empty();
    if (!rest.starts_with(',')) return false;
    rest.remove_prefix(1);
  }
  return false;
}

std::string UploadData::PubList() const {
  std::string list;
  for (const UploadPub& pub : _publications) {
    if (&pub != &_publications.front()) list += ',';
    if (pub.subscription->_pubName) list += pub.subscription->_pubName;
  }
  return list;
}

bool UploadData::CarriesSyncId(uint32_t syncId) const {
  return std::any_of(_publications.begin(), _publications.end(),
                     [&](const UploadPub& pub) { return pub.subscription->_syncId == syncId; });
}

bool UploadData::CarriesPubId(uint32_t pubId) const {
  return std::any_of(_publications.begin(), _publications.end(),
                     [&](const UploadPub& pub) { return pub.pub->pub_id == pubId; });
}

}  // namespace admintool::sync
