// The own controls of the window layer.
#pragma once

#include "ColorUtilsUnit.h"
#include "KlRichEdit.h"
#include "KlSplitter.h"
#include "KlStringTree.h"
