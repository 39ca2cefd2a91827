#pragma once

// The exporters of the formats, for MakeExporter only.

#include <memory>

#include "export/Exporter.h"

std::unique_ptr<TExporter> MakeTextExporter();
std::unique_ptr<TExporter> MakeJsonExporter();
std::unique_ptr<TExporter> MakeCsvExporter();
std::unique_ptr<TExporter> MakeMarkdownExporter();
