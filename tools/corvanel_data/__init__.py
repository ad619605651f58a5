"""corvanel-data: the unit's data as CSV, NetCDF, plots, quality flags and summaries.

One module per product, over the reading of the inputs (reading) and the
series they make (series); cli is the command line on top of them:

    reading      inputs (data files, console captures, card images) and their parsing
    series       the deployments of all inputs as one series, the same records seen
                 twice kept once, with the temperature and pH corrected by TCOffset
    qc, qartod   quality flags (the product; the tests themselves and their configuration)
    recalibrate  E0 from reference samples, through the firmware's chemistry
    csv, netcdf, plot, summary, errors
                 the products
    provenance   what made a product: tool, firmware, command line, inputs, QC configuration
"""
import os
import sys

# The helpers beside the package (data_chemistry, host_helper) are top-level modules.
_TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if _TOOLS not in sys.path:
    sys.path.insert(0, _TOOLS)

PROG = "corvanel-data"
