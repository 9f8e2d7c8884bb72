// The component rows of this folder in the component factory.
#pragma once

// Registers every component class of this folder with the factory (rows
// added or replaced). The runtime and the render tool call it at start-up.
void registerComponentRows();
