// What the module needs of the PHP host beyond its ordinary extension interface. The host expects
// one request per life of its engine state; the module runs many inside one, which takes knowledge
// of the host's insides. All of that knowledge is in host.cpp, and is specific to PHP 8.2.
//
// Any call into the host may leave by longjmp. No function of the module holds a lock or an object
// with a destructor across a call that runs PHP code.
#pragma once

#include <php.h>

#include <SAPI.h>

#include <cstdint>
#include <string_view>

namespace admintool::php::host {

// Copies the entries that the host cannot work without from its own SAPI table into another.
void InheritSapiEntries(const sapi_module_struct& from, sapi_module_struct& to);

// Stops the host from building superglobals of its own when a script first mentions one.
void DisarmLazySuperglobals();

void SetSetting(std::string_view name, std::string_view value);
void MarkParameterSensitive(std::string_view function, uint32_t position);

// Releases what the last sapi_activate set up; each activation must follow one of these.
void Deactivate();

// Lets output flow again after a HEAD request, and forgets where output started.
void ResetOutput();

void DeleteUploadedFiles();

// Reports and clears the exception that PHP code left behind, if any. After exit() this does not
// return: it unwinds into the host's shut-down.
bool SettleException();

// A position in the function table, and the removal of all functions defined since.
uint32_t MarkFunctions();
void RemoveFunctionsAfter(uint32_t mark);

}  // namespace admintool::php::host
