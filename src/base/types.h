// The basic types that every folder shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include <admintool/types.h>
