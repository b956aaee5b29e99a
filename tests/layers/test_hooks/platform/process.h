// Stands in for a production header of the platform layer.
#pragma once
