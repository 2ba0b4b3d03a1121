#include "phpextenv/superglobals.h"

#include "phpextenv/host.h"

#include <php_variables.h>
#include <strings.h>

#include <bitset>
#include <string_view>

namespace admintool::php {
namespace {

struct Superglobal {
  int track;
  std::string_view name;
};

constexpr Superglobal kSuperglobals[] = {
    {TRACK_VARS_POST, "_POST"},     {TRACK_VARS_GET, "_GET"}, {TRACK_VARS_COOKIE, "_COOKIE"},
    {TRACK_VARS_SERVER, "_SERVER"}, {TRACK_VARS_ENV, "_ENV"}, {TRACK_VARS_FILES, "_FILES"},
};

zval* Tracked(int track) { return &PG(http_globals)[track]; }

// Elements replace those of the same key, except that two arrays are merged in turn.
void quendra_extenv_autoglobal_merge(HashTable* destination, HashTable* source) {
  zend_ulong index = 0;
  zend_string* key = nullptr;
  zval* element = nullptr;
  ZEND_HASH_FOREACH_KEY_VAL(source, index, key, element) {
    zval* present = key != nullptr ? zend_hash_lookup(destination, key)
                                   : zend_hash_index_lookup(destination, index);
    if (Z_TYPE_P(element) == IS_ARRAY && Z_TYPE_P(present) == IS_ARRAY) {
      SEPARATE_ARRAY(present);
      quendra_extenv_autoglobal_merge(Z_ARR_P(present), Z_ARR_P(element));
    } else {
      zval_ptr_dtor(present);
      ZVAL_COPY(present, element);
    }
  }
  ZEND_HASH_FOREACH_END();
}

void ParseInput(int kind, int track, HashTable* merged) {
  sapi_module.treat_data(kind, nullptr, nullptr);
  if (Z_TYPE_P(Tracked(track)) == IS_ARRAY) {
    quendra_extenv_autoglobal_merge(merged, Z_ARR_P(Tracked(track)));
  }
}

void BuildServerVariables() {
  zval* server = Tracked(TRACK_VARS_SERVER);
  array_init(server);
  if (sapi_module.register_server_variables != nullptr) {
    sapi_module.register_server_variables(server);
  }
  const auto add = [&](const char* name, const char* value) {
    if (value != nullptr) php_register_variable(name, value, server);
  };
  add("PHP_AUTH_USER", SG(request_info).auth_user);
  add("PHP_AUTH_PW", SG(request_info).auth_password);
  add("PHP_AUTH_DIGEST", SG(request_info).auth_digest);
  add_assoc_long(server, "REQUEST_TIME", static_cast<zend_long>(sapi_get_request_time()));
}

bool HasPostData() {
  const char* method = SG(request_info).request_method;
  return !SG(headers_sent) && method != nullptr && strcasecmp(method, "POST") == 0;
}

void BuildInOrder(std::string_view variables_order, HashTable* merged) {
  std::bitset<256> built;
  for (const unsigned char written : variables_order) {
    const unsigned char letter = zend_toupper_ascii(written);
    if (built[letter]) continue;
    built[letter] = true;
    if (letter == 'C') ParseInput(PARSE_COOKIE, TRACK_VARS_COOKIE, merged);
    if (letter == 'G') ParseInput(PARSE_GET, TRACK_VARS_GET, merged);
    if (letter == 'P' && HasPostData()) ParseInput(PARSE_POST, TRACK_VARS_POST, merged);
    if (letter == 'S') BuildServerVariables();
  }
}

// Takes over the caller's reference.
void Publish(std::string_view name, zval* array) {
  zend_hash_str_update_ind(&EG(symbol_table), name.data(), name.size(), array);
}

}  // namespace

void php_quendra_hash_environment() {
  for (const Superglobal& superglobal : kSuperglobals) {
    zval_ptr_dtor(Tracked(superglobal.track));
    ZVAL_UNDEF(Tracked(superglobal.track));
  }
  zval request;
  array_init(&request);
  if (PG(variables_order) != nullptr) BuildInOrder(PG(variables_order), Z_ARR(request));

  for (const Superglobal& superglobal : kSuperglobals) {
    zval* array = Tracked(superglobal.track);
    if (Z_TYPE_P(array) != IS_ARRAY) array_init(array);
    Z_TRY_ADDREF_P(array);
    Publish(superglobal.name, array);
  }
  Publish("_REQUEST", &request);
}

}  // namespace admintool::php
