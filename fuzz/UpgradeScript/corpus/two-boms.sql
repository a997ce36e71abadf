﻿select 1
