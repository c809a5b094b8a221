// SPDX-License-Identifier: BSD-2-Clause
// The element's properties, which mirror the mpaenc command line's
// settings options.
#pragma once

#include "gstmpaenc.h"

namespace gstmpaenc {

// Installs the properties and their accessors on the class, and marks
// their enum types as plugin API.
void install_properties(GObjectClass *object_class);

// The properties' defaults: the command line's.
void init_properties(element_props &props);

}  // namespace gstmpaenc
