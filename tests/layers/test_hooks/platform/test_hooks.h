// Stands in for the platform layer's test hooks.
#pragma once
