/// \file
/// The exception root's former place: it lives in base/exception.h, under every layer.
#pragma once
#include "base/exception.h"
