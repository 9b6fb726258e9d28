#pragma once
// CoreFoundation stand-in: base objects, strings, arrays, URLs and bundles.

#include "CFArray.h"
#include "CFBase.h"
#include "CFBundle.h"
#include "CFString.h"
#include "CFURL.h"
