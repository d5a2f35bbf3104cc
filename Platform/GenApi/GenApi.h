// The GenApi layer as a whole: node maps built from GenICam XML and the typed views of their nodes.
#pragma once

#include "GenApi/ChunkAdapter.h"
#include "GenApi/EventAdapter.h"
#include "GenApi/GCException.h"
#include "GenApi/GCString.h"
#include "GenApi/Interfaces.h"
#include "GenApi/NodeCallback.h"
#include "GenApi/NodeMapFactory.h"
#include "GenApi/NodeMapRef.h"
#include "GenApi/Pointer.h"
#include "GenApi/Types.h"
