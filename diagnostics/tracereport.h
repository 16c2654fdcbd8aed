/// \file
/// The trace reader under the name of the diagnostics layer, whose object trace it reads: the
/// reader is a layer of its own below this one (tracereader/tracereport.h), and an include of
/// this header gets the same declarations.
#pragma once
#include "base/version.h"
#include "tracereader/tracereport.h"
