import 'bootstrap-icons/font/bootstrap-icons.css'
import './styles/theme.css'
import './styles/base.css'
import { boot } from './boot'

void boot()
