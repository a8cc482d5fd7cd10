# Fixed ids of the product, for the build and for the MSI script (make_msi.cmake), which
# includes this file on its own.
#
# The Active Setup entry that applies the machine settings at each user's sign-in: the
# engine keeps its Version, the MSI holds its StubPath. Never change it.
set(ONDAK_ACTIVE_SETUP_ID "{B86DD007-B305-4A1D-93E0-377BFF5FA45C}")
