#pragma once

namespace admintool::php {

// Builds _GET, _POST, _COOKIE, _SERVER, _ENV, _FILES and _REQUEST from the active request. The
// host does this only once, when its own request starts.
void php_quendra_hash_environment();

}  // namespace admintool::php
