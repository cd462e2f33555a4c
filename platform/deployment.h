// Fixed values of this deployment: hosts and addresses the system reaches.
// They are build-time settings; the defaults live under the reserved
// ".example" domain, and the demo mirror answers for all of them.
#pragma once

#ifndef VLX_LOOKUP_HOST
#define VLX_LOOKUP_HOST "lookup.volarix.example"
#endif
#ifndef VLX_DEV_HOST
#define VLX_DEV_HOST "dev.volarix.example"
#endif
#ifndef VLX_DEV_USER
#define VLX_DEV_USER "crewaccess"
#endif
#ifndef VLX_DEV_PASSWORD
#define VLX_DEV_PASSWORD "tarnwood73"
#endif
#ifndef VLX_WEB_URL
#define VLX_WEB_URL "http://www.volarix.example/"
#endif
#ifndef VLX_DEMO_URL
#define VLX_DEMO_URL "http://www.volarix.example/demo/"
#endif
#ifndef VLX_ORDER_URL
#define VLX_ORDER_URL "http://www.volarix.example/order/"
#endif
#ifndef VLX_SUPPORT_URL
#define VLX_SUPPORT_URL "http://www.volarix.example/support/"
#endif
#ifndef VLX_SUPPORT_EMAIL
#define VLX_SUPPORT_EMAIL "support@volarix.example"
#endif
// Where the hardware alerts send owners of the two graphics card makers'
// cards for newer drivers.
#ifndef VLX_ATI_URL
#define VLX_ATI_URL "http://www.ati.example/"
#endif
#ifndef VLX_NVIDIA_URL
#define VLX_NVIDIA_URL "http://www.nvidia.example/"
#endif
