// One upload's publications, names and article set.
#include "sync/upload/selection/upload_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sync/upload/selection/scheduled_upload.h"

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
